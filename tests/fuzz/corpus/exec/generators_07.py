y = 100
def in_handler():
    try:
        raise KeyError("a")
    except KeyError:
        yield "in handler"
        try:
            raise
        except KeyError as e:
            yield ("reraised", e.args)
    yield "after"


x = in_handler()
print(next(x))
try:
    raise ValueError("outside")
except ValueError:
    print(next(x))
print(next(x))


class CM:
    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, *exc):
        print("exit", exc[0].__name__ if exc[0] else None)
        return False


def with_gen():
    with CM():
        yield 1
        yield 2


y = with_gen()
next(y)
y.close()
y = with_gen()
next(y)
try:
    y.throw(OSError)
except OSError:
    print("OSError out of with")


def finally_returns():
    try:
        yield 1
    finally:
        return "from finally"


z = finally_returns()
next(z)
try:
    next(z)
except StopIteration as e:
    print(e.value)
print(iter(z) is z, [list(lam()) for lam in [lambda: (yield 5)]], [list(q) for q in [(i for _ in range(2)) for i in range(3)]])
