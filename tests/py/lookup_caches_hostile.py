# Loads that were answered once and are then made wrong by a change the
# cached answer does not show: attributes replaced, shadowed or deleted on
# classes, bases and instances, descriptors and hooks added late, globals
# and built-ins rebound, classes changed from inside their own methods, and
# classes made again at the address of a collected one.
import builtins
import gc


def calls(f, n=3):
    return [f() for _ in range(n)]


class A:
    kind = "A.kind"

    def f(self):
        return "A.f"

    def g(self):
        return "A.g"


class B(A):
    pass


class C(B):
    def g(self):
        return "C.g"


a, b, c = A(), B(), C()
print(calls(lambda: (a.f(), b.f(), c.f(), c.g(), b.kind)))
# Replaced on the class that holds it, then overridden nearer the instance.
A.f = lambda self: "A.f2"
print(calls(lambda: (a.f(), b.f(), c.f())))
B.f = lambda self: "B.f"
print(calls(lambda: (a.f(), b.f(), c.f())))
# Deleted again: the base answers.
del B.f
print(calls(lambda: (b.f(), c.f())))
del C.g
print(calls(lambda: c.g()))
# A plain class attribute, read through instances and replaced.
B.kind = "B.kind"
print(calls(lambda: (a.kind, b.kind, c.kind)))
# The instance shadows the class, as an attribute and as a method.
c.kind = "c.kind"
c.f = lambda: "c.f"
print(calls(lambda: (c.kind, c.f(), b.f())))
del c.f
del c.kind
print(calls(lambda: (c.kind, c.f())))
# Bound methods taken as attributes.
m = c.g
print(m(), m())

# Wrappers and descriptors that arrive after the plain member was used.
class D:
    value = 1

    def m(self):
        return "D.m"


d = D()
print(calls(lambda: (d.value, d.m())))
D.m = staticmethod(lambda: "static")
print(calls(lambda: d.m()))
D.m = classmethod(lambda cls: cls.__name__)
print(calls(lambda: d.m()))
D.value = property(lambda self: "property")
print(calls(lambda: d.value))


class Getter:
    def __get__(self, obj, cls):
        return "via __get__"


D.other = Getter()
print(calls(lambda: d.other))


# A hook that arrives after misses, and goes away again.
class E:
    pass


e = E()
for _ in range(3):
    try:
        e.missing
    except AttributeError:
        print("missing")
E.__getattr__ = lambda self, name: "hooked " + name
print(calls(lambda: e.missing))
del E.__getattr__
try:
    e.missing
except AttributeError:
    print("missing again")


# One site, objects of several classes, some sharing an inherited method.
class Task:
    def ready(self):
        return type(self).__name__ + " ready"

    def run(self):
        return "Task.run"


class Idle(Task):
    def run(self):
        return "Idle.run"


class Worker(Task):
    def run(self):
        return "Worker.run"


class Device(Task):
    def ready(self):
        return "Device ready"


tasks = [Idle(), Worker(), Device(), Task()] * 2
print([(t.ready(), t.run()) for t in tasks])
Task.run = lambda self: "Task.run2"
Worker.ready = lambda self: "Worker ready2"
print([(t.ready(), t.run()) for t in tasks])


# Many classes and names through one site: more pairs than the cache has
# entries, so pairs share entries and push each other to the entry beside
# theirs; then members replaced, deleted and overridden in a subclass, each
# pass read in both orders.
names = ["m%d" % i for i in range(24)]
kinds = []
for k in range(24):
    ns = {}
    for n in names:
        ns[n] = (lambda k, n: lambda self: (k, n))(k, n)
    kinds.append(type("C%d" % k, (Task,) if k % 3 else (), ns))
kinds += [type("D%d" % k, (kinds[k],), {}) for k in range(0, 24, 4)]
objs = [c() for c in kinds]


# One call site per name (getattr would not go through the sites' caches).
src = "def calls_of(o):\n    return ["
src += ", ".join("o.%s() if hasattr(o, '%s') else None" % (n, n) for n in names) + "]\n"
exec(src)


def survey():
    total = []
    for o in objs + objs[::-1]:
        total.extend(calls_of(o))
    return total


first = survey()
print(survey() == first)
for k, c in enumerate(kinds[:24]):
    setattr(c, names[k], lambda self, k=k: ("new", k))
    if k % 5 == 0:
        delattr(c, names[(k + 1) % 24])
        setattr(Task, names[(k + 1) % 24], lambda self: "from Task")
kinds[24].m0 = lambda self: "D0 own"
seen = survey()
print(len(seen), seen[:3], seen[-3:], seen.count("D0 own"), seen.count("from Task"), seen.count(None))
print(survey() == seen)


# Stores on instances of a class with a property (stores of other names go
# straight to the members), then after a hook or a property for the stored
# name arrives on the class, and after it goes away.
class Shape:
    pass


class Dot(Shape):
    @property
    def size(self):
        return self.x + self.y


def move(d, n):
    for i in range(n):
        d.x = i
        d.y = d.x * 2
    return d.size


d = Dot()
log = []
print(move(d, 5), move(d, 5))
Dot.__setattr__ = lambda self, k, v: log.append((k, v)) or object.__setattr__(self, k, v + 100)
print(move(d, 3), log[-2:])
del Dot.__setattr__
print(move(d, 4))
Dot.y = property(lambda self: -1, lambda self, v: log.append(("prop", v)))
move(d, 4)  # (what d.size reads of y then is not checked here)
print(log[-1], sorted(d.__dict__.items()))
del Dot.y
print(move(d, 2), sorted(d.__dict__.items()))


# Operator methods answered from the cache, then replaced on the class,
# overridden in a subclass, made a callable instance, and deleted.
class Num:
    def __init__(self, v):
        self.v = v

    def __add__(self, o):
        return self.v + o


class SubNum(Num):
    pass


class Adder:
    def __call__(self, a, b):
        return ("called", a.v, b)


def sums(xs):
    out = []
    for x in xs:
        try:
            out.append(x + 1)
        except TypeError:
            out.append("TypeError")
    return out


xs = [Num(1), SubNum(2), Num(3)]
print(sums(xs), sums(xs))
Num.__add__ = lambda self, o: ("new", self.v + o)
print(sums(xs))
SubNum.__add__ = lambda self, o: NotImplemented
print(sums(xs))
Num.__add__ = Adder()
print(sums(xs))
del Num.__add__
print(sums(xs))


# Classes changed by their own methods while a loop calls them.
class Counter:
    def step(self):
        Counter.step = Counter.step2
        return "first"

    def step2(self):
        return "second"


k = Counter()
print([k.step() for _ in range(3)])


class Base:
    def who(self):
        return "Base"


class Mid(Base):
    def promote(self):
        Mid.who = lambda self: "Mid"
        return self.who()


x = Mid()
print(x.who(), x.who(), x.promote(), x.who())


# Instances of one class whose members lie in different slots.
class P:
    pass


p1, p2 = P(), P()
p1.a, p1.b, p1.c = 1, 2, 3
p2.c, p2.b = 30, 20
p2.a = 10
print([(p.a, p.b, p.c) for p in (p1, p2, p1, p2)])
del p1.b
P.b = "class b"
print([(p.a, p.b) for p in (p1, p2, p1)])


# A class made again and again, collected in between: each must answer
# with its own method and attribute.
def make(i):
    class K:
        tag = i

        def f(self):
            return self.tag * 2

    return K


results = []
for i in range(40):
    K = make(i)
    results.append(K().f() + K().tag)
    del K
    gc.collect()
print(results == [3 * i for i in range(40)])


# Globals: rebound, deleted, and built-ins shadowed and restored.
def use():
    return helper()


def helper():
    return "helper 1"


print(calls(use))
helper = lambda: "helper 2"
print(calls(use))
del helper
try:
    use()
except NameError:
    print("no helper")
globals()["helper"] = lambda: "helper 3"
print(calls(use))


def length():
    return len("abc")


print(calls(length))
len = lambda s: "global len"
print(calls(length))
del len
print(calls(length))
original_len = builtins.len
builtins.len = lambda s: "builtins len"
print(calls(length))
builtins.len = original_len
print(calls(length))


def count_up():
    global total
    for _ in range(5):
        total = total + 1
    return total


total = 0
print(count_up(), count_up())
del total
try:
    count_up()
except NameError:
    print("no total")
