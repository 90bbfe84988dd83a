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

class Pt:
    def __init__(self):
        self.a = 1
        self.b = 2


print(sorted(Pt().__dict__.items()))

class A: pass
class B(A): pass
print(isinstance(B(), A), isinstance(A(), B), isinstance(B(), (int, A)), issubclass(B, (str, A)),
      issubclass(B, object), issubclass(A, B))
for args in [(1, A), (B, 1)]:
    try:
        issubclass(*args)
    except TypeError:
        print("TypeError", args[1] == 1)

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

r = repr(A())
print(r.startswith("<") and "A object at" in r)
