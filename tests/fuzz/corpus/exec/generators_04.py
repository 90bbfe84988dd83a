def counter(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("got", got)
    return "done"


def needs(a, b=2, *rest, k):
    print("body runs")
    yield a + b + k + len(rest)


g = needs(1, k=3)
g = catcher()
g = catcher()
g = counter(3)
g = counter(2)
def cleanup():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup ran")


g = cleanup()
g = stubborn()
g = raises_on_close()
g = swallow_exit()
g = leaks()
def inner():
    total = 0
    while True:
        try:
            v = yield total
        except KeyError:
            print("inner caught KeyError")
            continue
        if v is None:
            return total
        total += v


def outer():
    r = yield from inner()
    print("inner returned", r)
    r = yield from [10, 20]
    print("list gave", r)
    return "outer done"


g = outer()
print(next(g), g.send(3), g.send(4))
print(g.throw(KeyError))
print(next(g))
print(next(g))
try:
    next(g)
except StopIteration as e:
    print(e.value)

g = outer()
next(g)
try:
    g.throw(ZeroDivisionError("deep"))
except ZeroDivisionError as e:
    print("through yield from", e)

def delegating():
    yield from cleanup()


g = delegating()
next(g)
g.close()
print("closed delegate")


def leaf(n):
    for i in range(n):
        yield i
    return n


def mid(n):
    a = yield from leaf(n)
    b = yield from leaf(a + 1)
    return a + b
