def leaf(n):
    for i in range(n):
        yield i
    return n


def mid(n):
    a = yield from leaf(n)
    b = yield from leaf(a + 1)
    return a + b


def top():
    r = yield from mid(2)
    yield "sum", r


print(list(top()))


xs = [1, 2, 3]
ge = (x * 10 for x in xs if x != 2)
xs = []
print(list(ge), list(ge))
print(sum(a * b for a in range(4) for b in range(a)))
print(max((len(w), w) for w in "the quick brown fox".split()))
print(sorted(dict((k, v) for k, v in zip("abc", range(3))).items()))
y = 100
print(list(x + y for x in range(3)))
ge = (1 / x for x in [1, 0])
print(next(ge))
try:
    next(ge)
except ZeroDivisionError:
    print("ZeroDivisionError inside genexpr")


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
