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

c.count = 99
print(c.count, Counter.count)
del c.count
print(c.count)
try:
    del c.count
except AttributeError:
    print("AttributeError on deleting a missing attribute")

m = c.bump
m(10)
print(c.value, Counter.bump(c, 1).value)

Counter.extra = lambda self: self.value * 2
print(c.extra())
del Counter.extra
print(hasattr(c, "extra"))

print(type(1) is int, type(c) is Counter, type(Counter) is type)
T = type("T", (Counter,), {"twice": lambda self: self.value * 2})
