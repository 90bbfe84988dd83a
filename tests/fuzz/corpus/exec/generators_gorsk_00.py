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
