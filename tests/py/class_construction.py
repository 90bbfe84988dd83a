# Constructing instances of the same classes again and again while the
# classes change between constructions: each change shows in the next one.
class Base:
    def __init__(self, a, b=2):
        self.a = a
        self.b = b


class Child(Base):
    pass


def build(cls, n, *args, **kw):
    return [cls(*args, **kw) for _ in range(n)]


# Many instances have the same members; instances that go on gaining
# members keep them all, and later ones start with only their own.
objs = build(Child, 20, 1)
print(sorted(objs[-1].__dict__.items()))
for i, o in enumerate(objs):
    for k in range(30):
        setattr(o, "m%d" % k, i + k)
print(len(objs[5].__dict__), objs[5].a, objs[5].m0, objs[5].m29)
objs = build(Child, 20, 1, b=3)
print(sorted(objs[-1].__dict__.items()), len(objs[0].__dict__))


# Storing over __init__ (no key is added) takes effect at once.
def negated(self, a, b=5):
    self.a = -a


Base.__init__ = negated
print([sorted(o.__dict__.items()) for o in build(Child, 3, 7)])


# An __init__ given to the subclass later takes over; deleting it brings
# back the base's; with none left, object's runs.
def keep_args(self, *args, **kw):
    self.args = args
    self.kw = sorted(kw.items())


Child.__init__ = keep_args
print([(o.args, o.kw) for o in build(Child, 3, 1, 2, k=3)])
del Child.__init__
print(sorted(Child(4).__dict__.items()))
del Base.__init__
print(Child().__dict__)


# A __new__ added later is called, and its result's __init__ runs.
def new(cls, *args):
    o = object.__new__(cls)
    o.made_by_new = args
    return o


class Later(Base):
    pass


Base.__init__ = negated
print([sorted(o.__dict__.items()) for o in build(Later, 2, 8)])
Later.__new__ = staticmethod(new)
print([sorted(o.__dict__.items()) for o in build(Later, 2, 8)])


# Other kinds of __init__: a closure, a static method, a bound method of
# another object, one that returns a value, one that raises.
def make_init(tag):
    def init(self, x):
        self.tagged = (tag, x)
    return init


class Kinds:
    pass


Kinds.__init__ = make_init("closure")
print([o.tagged for o in build(Kinds, 3, 1)])
Kinds.__init__ = staticmethod(lambda *args: None)
print(len(Kinds(1, 2).__dict__))


class Returns:
    def __init__(self, value):
        self.value = value
        return value


print(Returns(None).value)
for _ in range(3):
    try:
        Returns(1)
    except TypeError:
        print("TypeError: __init__ returned a value")


class Raises:
    count = 0

    def __init__(self, fail):
        Raises.count += 1
        if fail:
            raise ValueError(Raises.count)


for fail in (False, True, False, True):
    try:
        Raises(fail)
        print("built", Raises.count)
    except ValueError as e:
        print("ValueError", e)


# A class made by type() with several bases, and construction nested in
# __init__ (of the same class and of another).
Mixed = type("Mixed", (Child, Kinds), {"__init__": lambda self, n: setattr(self, "n", n)})
print([o.n for o in build(Mixed, 3, 5)])


class Tree:
    def __init__(self, depth):
        self.children = [Tree(depth - 1), Leaf(depth)] if depth else []


class Leaf:
    def __init__(self, depth):
        self.depth = depth


def count(t):
    return 1 + sum(count(c) for c in t.children if isinstance(c, Tree))


print(count(Tree(6)))


# Changes made right between two constructions, with nothing between them
# that gives any map a new key.
class Again:
    def __init__(self):
        self.a = 1


class Derived(Again):
    pass


for _ in range(10):
    Again(), Derived()


def double(self):
    self.a = 2


def around(cls, change):
    before = getattr(cls(), "a", None)
    change()
    return before, getattr(cls(), "a", None)


print(around(Derived, lambda: setattr(Again, "__init__", double)))
print(around(Again, lambda: setattr(Again, "__init__", lambda self: setattr(self, "a", 3))))
print(around(Derived, lambda: delattr(Again, "__init__")))
print(around(Derived, lambda: setattr(Again, "__init__", double)))
