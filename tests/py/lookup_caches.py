# Names first found absent and then defined: a class hierarchy that gains a
# hook or special method after instances used it, and a global that comes to
# shadow a built-in (and goes away again) after functions looked it up.


class Base:
    pass


class Child(Base):
    @property
    def area(self):
        return self.w * self.h


c = Child()
for i in range(3):
    c.w = i
    c.h = 2
print(c.area)
try:
    c.missing
except AttributeError:
    print("no missing")

log = []


def getattr_hook(self, name):
    return "hooked " + name


Child.__getattr__ = getattr_hook
print(c.missing)
del Child.__getattr__
try:
    c.missing
except AttributeError:
    print("no missing again")


class Plain:
    pass


p = Plain()
q = Plain()
try:
    p + q
except TypeError:
    print("no add")
Plain.__add__ = lambda self, other: "added"
print(p + q)
Plain.__init__ = lambda self, v=0: log.append(("init", v))
Plain(5)
Plain.__call__ = lambda self, *a: ("called", a)
print(p(1, 2))
print(log)


# The special method lands in a base after the subclass's instances were
# built, stored to and compared.
class Root:
    pass


class Leaf(Root):
    def __init__(self, v):
        self.v = v


a, b = Leaf(1), Leaf(1)
print(a == b)
Root.__eq__ = lambda self, other: self.v == other.v
print(a == b)
Root.__len__ = lambda self: 7
print(len(a))


def uses_len():
    return len([1, 2, 3])


def uses_abs():
    return abs(-4)


print(uses_len(), uses_abs())
len = lambda seq: "shadowed"
print(uses_len(), uses_abs())
del len
print(uses_len(), uses_abs())
globals()["abs"] = lambda x: "abs shadowed"
print(uses_len(), uses_abs())
del globals()["abs"]
print(uses_len(), uses_abs())

# The same code run against other globals dictionaries.
code = compile("def f():\n    return max(1, 2)\nresult = f()\n", "<lookup>", "exec")
for g in ({}, {"max": min}, {}):
    exec(code, g)
    print(g["result"])
g = {"max": min}
exec(code, g)
del g["max"]
print(g["f"]())
g["max"] = lambda *a: "again"
print(g["f"]())
try:
    undefined_name
except NameError:
    print("undefined")
undefined_name = 3
print(undefined_name)
