# Generator behaviour beyond the standard protocol: pend_throw, printing,
# and collection of suspended generators.


def waiter():
    try:
        v = yield "ready"
        print("resumed with", v)
        yield "again"
    except ValueError as e:
        print("pended exception raised at yield:", e)
        yield "handled"


g = waiter()
print(next(g))
print(g.pend_throw(ValueError("queued")))
print(g.send("ignored"))
g = waiter()
next(g)
print(g.pend_throw(ValueError("first")), end=" ")
prev = g.pend_throw(KeyError("second"))
print(type(prev).__name__, prev)
try:
    next(g)
except KeyError as e:
    print("KeyError", e)
g = waiter()
print(g.pend_throw(None))
print(next(g))


def selfpend():
    me.pend_throw(OSError())
    yield


me = selfpend()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)

# An exception class whose constructor fails leaves the generator where it
# was, whether thrown or pended.
class BadInit(Exception):
    def __init__(self):
        raise KeyError("in constructor")


g = waiter()
next(g)
try:
    g.throw(BadInit)
except KeyError as e:
    print("throw: constructor raised", e)
g.pend_throw(BadInit)
try:
    g.send(1)
except KeyError as e:
    print("pend: constructor raised", e)
print(g.send(2))

s = repr(waiter())
print(s.startswith("<generator object 'waiter' at "), s.endswith(">"))


async def coro():
    return 1


c = coro()
s = repr(c)
print(s.startswith("<coroutine object 'coro' at "))
print(c.__await__() is c)
c.close()


# Many suspended generators holding resources are dropped and collected;
# the survivors still run.
def holder(i):
    data = [i] * 50
    try:
        yield sum(data)
        yield len(data)
    finally:
        pass


keep = []
for i in range(200):
    g = holder(i)
    next(g)
    if i % 50 == 0:
        keep.append(g)
g = None
for i in range(3000):
    junk = [i] * 100  # enough garbage to force collections
print([next(k) for k in keep])
print([list(k) for k in keep])

# A value sent to a generator that has not started is refused, and an
# exception pended before stays pending for the first resumption.
g = waiter()
g.pend_throw(ValueError("kept"))
try:
    g.send(5)
except TypeError as e:
    print("TypeError", e)
try:
    next(g)
except ValueError as e:
    print("raised on the first resumption:", e)

# Asynchronous generators are not supported: yield in an async def is a
# syntax error rather than a coroutine that misbehaves.
for body in ("yield 1", "x = yield", "yield"):
    try:
        exec("async def agen():\n    " + body)
        print(body, "compiled")
    except SyntaxError as e:
        print(body, "SyntaxError", e)
