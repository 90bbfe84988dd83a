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
