class Counter:
    count = 0

    def __init__(self, start=0):
        self.value = start
        Counter.count += 1

    def bump(self, by=1):
        self.value += by
        return self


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

class BadInit:
    def __init__(self):
        return 1


try:
    BadInit()
except TypeError:
    print("TypeError from __init__ returning a value")

class Other:
    def __new__(cls, x):
        if x < 0:
            return "negative"
        o = super().__new__(cls)
        o.made = True
        return o

    def __init__(self, x):
        self.x = x
