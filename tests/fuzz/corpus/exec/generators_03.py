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
g = cleanup()
g = stubborn()
def raises_on_close():
    try:
        yield 1
    except GeneratorExit:
        raise OSError("while closing")


g = raises_on_close()
next(g)
try:
    g.close()
except OSError as e:
    print("close raised", e)


def swallow_exit():
    try:
        yield 1
    except GeneratorExit:
        print("saw GeneratorExit")
        return 7


g = swallow_exit()
next(g)
print(g.close())


def leaks():
    yield 1
    raise StopIteration(9)


g = leaks()
next(g)
try:
    next(g)
except RuntimeError as e:
    print("RuntimeError", e)


def reenter():
    yield next(me)


me = reenter()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)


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
