def counter(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("got", got)
    return "done"


g = needs(1, k=3)
g = catcher()
g = catcher()
class BadInit(Exception):
    def __init__(self):
        raise KeyError("in constructor")


g = counter(3)
next(g)
for bad in (5, "text", int):
    try:
        g.throw(bad)
    except TypeError:
        print("TypeError for", type(bad).__name__)
print(next(g))
try:
    g.throw(BadInit)
except KeyError as e:
    print("constructor raised", e.args)

g = counter(2)
try:
    g.throw(IndexError("early"))
except IndexError as e:
    print("early throw", e)
print(list(g))


def cleanup():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup ran")


g = cleanup()
next(g)
print(g.close())
print(g.close(), list(g))
print(cleanup().close())


def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2


g = stubborn()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError", e)
