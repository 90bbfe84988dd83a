def counter(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("got", got)
    return "done"


print(list(counter(4)))

it = counter(3)
try:
    it.send(1)
except TypeError:
    print("TypeError on first non-None send")
print(it.send(None), it.send("a"), next(it))
try:
    it.send("b")
except StopIteration as e:
    print("stop value", e.value, e.args)
print(list(it), list(it))


def returns(v):
    yield 1
    return v


for v in (None, 5, (1, 2)):
    g = returns(v)
    next(g)
    try:
        next(g)
    except StopIteration as e:
        print("returned", repr(e.value), e.args)


def needs(a, b=2, *rest, k):
    print("body runs")
    yield a + b + k + len(rest)
