# Generators, yield from, send, classes with super, and a coroutine.
def inner(n):
    got = yield n
    while got is not None:
        got = yield got * 2
    return "done"

def outer():
    result = yield from inner(1)
    yield result

g = outer()
print(next(g), g.send(3), g.send(None))

class Base:
    def __init__(self, v):
        self.v = v
    def describe(self):
        return "base %d" % self.v

class Child(Base):
    def __init__(self, v):
        super().__init__(v + 1)
    def describe(self):
        return "child " + super().describe()

print(Child(4).describe(), [b.v for b in (Base(1), Child(1))])

class Gate:
    async def __aenter__(self):
        return 1
    async def __aexit__(self, *args):
        return False

async def task():
    async with Gate() as x:
        return x + 1

co = task()
try:
    co.send(None)
except StopIteration as e:
    print(e.value)
