# Properties, descriptors, __getattr__, __setattr__, __delattr__.
class Temp:
    def __init__(self):
        self._c = 0

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @celsius.deleter
    def celsius(self):
        self._c = None

    fahrenheit = property(lambda self: self._c * 9 // 5 + 32)


t = Temp()
t.celsius = 100
print(t.celsius, t.fahrenheit, Temp.celsius is not None)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
try:
    t.fahrenheit = 1
except AttributeError:
    print("AttributeError: no setter")
try:
    del t.fahrenheit
except AttributeError:
    print("AttributeError: no deleter")
del t.celsius
print(t._c)
print(property(None).fget is None if hasattr(property(None), "fget") else True)

# A property with no getter.
class W:
    x = property(None, lambda self, v: setattr(self, "_x", v))


w = W()
w.x = 3
print(w._x)
try:
    w.x
except AttributeError:
    print("AttributeError: unreadable")

# Properties are inherited and can be overridden.
class Base:
    @property
    def name(self):
        return "base"


class Child(Base):
    pass


class Over(Base):
    @property
    def name(self):
        return "over"


print(Child().name, Over().name)

# Data descriptors with __get__/__set__/__delete__; a non-data descriptor.
class Typed:
    def __set_name__(self, owner, name):
        self.key = "_" + name

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.key, "unset")

    def __set__(self, obj, value):
        if not isinstance(value, int):
            raise TypeError("int wanted")
        setattr(obj, self.key, value)

    def __delete__(self, obj):
        setattr(obj, self.key, "deleted")


class Rec:
    n = Typed()


r = Rec()
print(r.n)
r.n = 5
print(r.n, r._n)
try:
    r.n = "x"
except TypeError as e:
    print("TypeError", e)
del r.n
print(r.n)


class Const:
    def __get__(self, obj, objtype):
        return 42


class UseConst:
    c = Const()


print(UseConst().c)

# __getattr__ runs only for missing names.
class Dyn:
    present = "here"

    def __init__(self):
        self.own = "own"

    def __getattr__(self, name):
        if name.startswith("x"):
            return name.upper()
        raise AttributeError(name)


d = Dyn()
print(d.present, d.own, d.xyz, hasattr(d, "nope"), getattr(d, "nope", "default"))

# __setattr__ and __delattr__ see every store and delete; object's versions
# do the actual work.
class Logged:
    def __init__(self):
        self.log = []

    def __setattr__(self, name, value):
        if name != "log":
            self.log.append("set " + name)
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        self.log.append("del " + name)
        super().__delattr__(name)


lg = Logged()
lg.a = 1
lg.b = 2
del lg.a
print(lg.log, lg.b, hasattr(lg, "a"))


class Frozen:
    def __setattr__(self, name, value):
        raise AttributeError("frozen")


try:
    Frozen().z = 1
except AttributeError as e:
    print("AttributeError", e)

# Attribute errors name the class and the attribute.
try:
    Rec().missing
except AttributeError:
    print("AttributeError: missing")
try:
    Rec.missing
except AttributeError:
    print("AttributeError: missing on the class")

# getattr/setattr/delattr/hasattr built-ins on instances.
o = Child()
setattr(o, "k", 9)
print(getattr(o, "k"), hasattr(o, "k"))
delattr(o, "k")
print(hasattr(o, "k"))

# Members of instances of a class whose tables start presized: names deleted
# and stored again reuse freed slots, a store of a present name through
# setattr finds it (a later delete leaves none behind), and names past the
# presized count make the table grow.
class Pt:
    def __init__(self, n):
        self.x = n
        self.y = n + 1
        self.z = n + 2


pts = [Pt(n) for n in range(12)]
for n, p in enumerate(pts):
    if n % 2:
        del p.y
        p.w = -n
        p.y = n * 10
    setattr(p, "x", n * 100)
    if n % 3 == 0:
        del p.x
    if n % 4 == 0:
        for k in range(6):
            setattr(p, "e%d" % k, k)
print([sorted(p.__dict__.items()) for p in pts])
print([hasattr(p, "x") for p in pts])
