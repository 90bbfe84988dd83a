# Calls of every shape through the callables that put values ahead of the
# caller's arguments (closures: their cells; bound methods and special
# methods: self), and through signatures of every prelude size.
def outer(k):
    def plain(a, b):
        return (k, a, b)

    def defaults(a, b=2, c=3):
        return (k, a, b, c)

    def star(a, *rest, z=0, **kw):
        return (k, a, rest, z, sorted(kw.items()))

    def gen(n):
        for i in range(n):
            yield k + i

    return plain, defaults, star, gen


plain, defaults, star, gen = outer(10)
print(plain(1, 2), plain(b=1, a=2), plain(*[3, 4]))
print(defaults(1), defaults(1, 5), defaults(1, 5, 6), defaults(1, c=9), defaults(a=0))
print(star(1), star(1, 2, 3, z=4, q=5), star(*range(12), **{"w": 1}))
print(list(gen(3)))
for call in (lambda: plain(1), lambda: plain(1, 2, 3), lambda: defaults(), lambda: defaults(1, 2, 3, 4),
             lambda: plain(1, c=2), lambda: defaults(1, a=2)):
    try:
        call()
    except TypeError:
        print("TypeError")


# Many cells and many arguments: more than fit a machine-stack array.
def many_cells(a, b, c, d, e, f):
    def inner(g, h, i, j, k=11, *, m=12):
        return a + b + c + d + e + f + g + h + i + j + k + m
    return inner


inner = many_cells(1, 2, 3, 4, 5, 6)
print(inner(7, 8, 9, 10), inner(7, 8, 9, 10, 100), inner(7, 8, 9, 10, m=0), inner(*range(4), k=1, m=1))


class Point:
    def __init__(self, x=0, y=0, *extra, **named):
        self.x, self.y, self.extra, self.named = x, y, extra, sorted(named.items())

    def moved(self, dx, dy=0):
        return Point(self.x + dx, self.y + dy)

    def __add__(self, other):
        return Point(self.x + other.x, self.y + other.y)

    def __call__(self, *args, **kw):
        return (self.x, args, sorted(kw.items()))

    def __getitem__(self, i):
        return (self.x, self.y)[i]

    def __eq__(self, other):
        return (self.x, self.y) == (other.x, other.y)

    @property
    def norm1(self):
        return abs(self.x) + abs(self.y)

    def show(self):
        return (self.x, self.y, self.extra, self.named)


for p in (Point(), Point(1), Point(1, 2), Point(y=5), Point(1, 2, 3, 4, tag="t"), Point(*[7, 8], **{"z": 9})):
    print(p.show())
p = Point(1, 2)
m = p.moved
print(m(1).show(), m(1, 1).show(), m(dy=3, dx=2).show(), m(*[4]).show())
print((p + Point(10, 20)).show(), p(1, 2, k=3), p[0], p[1], p == Point(1, 2), p == Point(2, 1), p.norm1)
for call in (lambda: m(), lambda: m(1, 2, 3), lambda: m(1, dx=2), lambda: Point(1, 2, x=3)):
    try:
        call()
    except TypeError:
        print("TypeError")


# A method that is a closure, and a bound method of a built-in.
def make_class(offset):
    class Shifted:
        def __init__(self, v):
            self.v = v + offset

        def get(self, extra=0):
            return self.v + extra
    return Shifted


Shifted = make_class(100)
s = Shifted(1)
print(s.v, s.get(), s.get(5), Shifted.get(s, extra=7))
items = []
append = items.append
append(1)
append(*[2])
print(items)


# Signatures whose preludes take more bytes: many parameters, many locals,
# two defaults, several cells, a long body.
def wide(a, b, c, d, e, f, g, h=8, i=9):
    return a + b + c + d + e + f + g + h + i


def many_locals(n):
    v0 = v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = v9 = n
    w0 = w1 = w2 = w3 = w4 = w5 = w6 = w7 = w8 = w9 = n + 1
    return v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + w0 + w1 + w2 + w3 + w4 + w5 + w6 + w7 + w8 + w9


def captures(a, b, c):
    def f():
        return a * b * c
    return f


def long_body(x):
    x += 1
    x += 2
    x += 3
    x += 4
    x += 5
    x += 6
    x += 7
    x += 8
    x += 9
    x += 10
    x += 11
    x += 12
    x += 13
    x += 14
    x += 15
    x += 16
    x += 17
    x += 18
    x += 19
    x += 20
    x += 21
    x += 22
    x += 23
    x += 24
    x += 25
    x += 26
    x += 27
    x += 28
    x += 29
    x += 30
    x += 31
    x += 32
    x += 33
    x += 34
    x += 35
    x += 36
    x += 37
    x += 38
    x += 39
    x += 40
    return x


print(wide(1, 2, 3, 4, 5, 6, 7), wide(1, 2, 3, 4, 5, 6, 7, 0), wide(*range(9)), many_locals(2))
print(captures(2, 3, 4)(), long_body(0))
try:
    wide(1, 2, 3, 4, 5, 6)
except TypeError:
    print("TypeError")


# Positional calls of two-byte signatures with one default (taken or not),
# a captured parameter, through a method's self and a closure's cells, and
# the counts that bind nothing.
class Wide:
    def five(self, a, b, c, d=40):
        return (a, b, c, d)

    def capture(self, a, b, c, d=4):
        return lambda: (self.__class__.__name__, a, b, c, d)


def cells_wide(p, q):
    def inner(a, b, c, d, e=5):
        return (p, q, a, b, c, d, e)
    return inner


w, inner = Wide(), cells_wide(1, 2)
print(w.five(1, 2, 3), w.five(1, 2, 3, 4), Wide.five(w, 1, 2, 3), w.capture(1, 2, 3)(), w.capture(1, 2, 3, 0)())
print(inner(3, 4, 5, 6), inner(3, 4, 5, 6, 7))
for call in (lambda: w.five(1, 2), lambda: w.five(1, 2, 3, 4, 5), lambda: inner(1, 2, 3), lambda: inner(*range(6))):
    try:
        call()
    except TypeError:
        print("TypeError")


# Deep recursion through a closure and through a bound method ends in
# RuntimeError, and the program goes on.
def recurse_closure():
    def down(n):
        return down(n + 1)
    return down


class Down:
    def go(self, n):
        return self.go(n + 1)


for f in (recurse_closure(), Down().go):
    try:
        f(0)
    except RuntimeError:
        print("RuntimeError")
print(plain(5, 6))


# Keywords bound into more parameters than the binding reads ahead of time,
# keyword-only ones among them (required, defaulted), and the errors.
src = "def many(" + ", ".join("a%d" % i for i in range(18)) + ", *, k, j=2):\n"
src += "    return (" + " + ".join("a%d" % i for i in range(18)) + ", k, j)\n"
exec(src)
print(many(*range(16), a17=2, a16=1, k=3), many(*range(18), j=5, k=1), many(k=0, j=0, **{"a%d" % i: i for i in range(18)}))
for call in (lambda: many(*range(18)), lambda: many(*range(18), a0=1, k=1), lambda: many(*range(18), k=1, z=2),
             lambda: many(*range(17), k=1)):
    try:
        call()
    except TypeError:
        print("TypeError")
