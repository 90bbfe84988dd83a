def waiter():
    try:
        v = yield "ready"
        print("resumed with", v)
        yield "again"
    except ValueError as e:
        print("pended exception raised at yield:", e)
        yield "handled"


g = waiter()
g = waiter()
g = waiter()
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
