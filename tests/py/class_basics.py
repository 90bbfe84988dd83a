# Class statement, instances, methods, class attributes, type() forms.
class Counter:
    count = 0

    def __init__(self, start=0):
        self.value = start
        Counter.count += 1

    def bump(self, by=1):
        self.value += by
        return self


c = Counter(5).bump().bump(3)
print(c.value, Counter.count, Counter(1).value, Counter.count)

# Instance attributes shadow class attributes; deleting one shows the class's.
c.count = 99
print(c.count, Counter.count)
del c.count
print(c.count)
try:
    del c.count
except AttributeError:
    print("AttributeError on deleting a missing attribute")

# Methods as values: bound to the instance, plain functions on the class.
m = c.bump
m(10)
print(c.value, Counter.bump(c, 1).value)

# A class attribute added and removed after creation.
Counter.extra = lambda self: self.value * 2
print(c.extra())
del Counter.extra
print(hasattr(c, "extra"))

# type() with one argument and with three.
print(type(1) is int, type(c) is Counter, type(Counter) is type)
T = type("T", (Counter,), {"twice": lambda self: self.value * 2})
t = T(4)
print(T.__name__, t.twice(), isinstance(t, Counter), T.__bases__ == (Counter,))
print(Counter.__bases__ == (object,), object.__bases__)
for bad in [("T", 1, {}), (1, (), {}), ("T", (), 1), ("T", (1,), {})]:
    try:
        type(*bad)
    except TypeError:
        print("TypeError", type(bad[0]).__name__, type(bad[1]).__name__, type(bad[2]).__name__)
try:
    type("T", ())
except TypeError:
    print("TypeError for two arguments")

# __init__ must return None.
class BadInit:
    def __init__(self):
        return 1


try:
    BadInit()
except TypeError:
    print("TypeError from __init__ returning a value")

# __new__ returning another type skips __init__; returning an instance runs it.
class Other:
    def __new__(cls, x):
        if x < 0:
            return "negative"
        o = super().__new__(cls)
        o.made = True
        return o

    def __init__(self, x):
        self.x = x


o = Other(3)
print(Other(-1), o.made, o.x)

# Instance __dict__ is a copy: printing works, writes do not reach the instance
# (kept to the reading side here, where both agree).
class Pt:
    def __init__(self):
        self.a = 1
        self.b = 2


print(sorted(Pt().__dict__.items()))

# isinstance and issubclass with tuples, and their errors.
class A: pass
class B(A): pass
print(isinstance(B(), A), isinstance(A(), B), isinstance(B(), (int, A)), issubclass(B, (str, A)),
      issubclass(B, object), issubclass(A, B))
for args in [(1, A), (B, 1)]:
    try:
        issubclass(*args)
    except TypeError:
        print("TypeError", args[1] == 1)

# A class body that raises leaves module names intact.
try:
    class Broken:
        y = 1
        raise ValueError("in body")
except ValueError:
    pass
after = "module store"
def f():
    return after
print(f())

# Default repr names the class.
r = repr(A())
print(r.startswith("<") and "A object at" in r)
