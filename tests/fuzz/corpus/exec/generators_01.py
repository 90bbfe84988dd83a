def counter(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("got", got)
    return "done"


def needs(a, b=2, *rest, k):
    print("body runs")
    yield a + b + k + len(rest)


try:
    needs(1)
except TypeError:
    print("TypeError at call")
g = needs(1, k=3)
print("created")
print(next(g))


def catcher():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            print("caught", e)
            yield "recovered"
        finally:
            print("finally")


g = catcher()
print(next(g))
print(g.throw(ValueError("x")))
print(next(g))
try:
    g.throw(KeyError("k"))
except KeyError as e:
    print("propagated", e.args)
print(list(g))

g = catcher()
next(g)
print(g.throw(ValueError, ValueError("two-arg")))
g.close()

class BadInit(Exception):
    def __init__(self):
        raise KeyError("in constructor")


g = counter(3)
