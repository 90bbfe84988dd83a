def counter(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("got", got)
    return "done"


class Tree:
    def __init__(self, v, *kids):
        self.v = v
        self.kids = kids

    def walk(self):
        yield self.v
        for k in self.kids:
            yield from k.walk()

    def __iter__(self):
        return self.walk()


t = Tree(1, Tree(2, Tree(3)), Tree(4))
print(list(t), sorted(t, reverse=True))


def make_gen(step):
    def gen(n):
        i = 0
        while i < n:
            yield i
            i += step
    return gen


print(list(make_gen(3)(10)))


a, b, c = counter(3)
print(a, b, c, 2 in counter(5), list(enumerate(counter(2))), list(zip(counter(3), "xy")))


def endless(n):
    yield from endless(n + 1)


try:
    next(endless(0))
except RuntimeError:
    print("deep delegation stopped")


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
