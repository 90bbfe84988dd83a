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
g = waiter()
keep = []
g = None
for i in range(3000):
    junk = [i] * 100  # enough garbage to force collections
print([next(k) for k in keep])
print([list(k) for k in keep])
