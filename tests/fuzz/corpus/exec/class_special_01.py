class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __add__(self, o):
        if not isinstance(o, Vec):
            return NotImplemented
        return Vec(self.x + o.x, self.y + o.y)

    def __sub__(self, o):
        return Vec(self.x - o.x, self.y - o.y)

    def __mul__(self, k):
        return Vec(self.x * k, self.y * k)

    def __neg__(self):
        return Vec(-self.x, -self.y)

    def __abs__(self):
        return self.x * self.x + self.y * self.y

    def __eq__(self, o):
        return isinstance(o, Vec) and (self.x, self.y) == (o.x, o.y)

    def __lt__(self, o):
        return abs(self) < abs(o)

    def __hash__(self):
        return hash((self.x, self.y))

    def __bool__(self):
        return self.x != 0 or self.y != 0

    def __repr__(self):
        return "Vec(%r, %r)" % (self.x, self.y)


a, b = Vec(1, 2), Vec(3, 4)
print(a + b, b - a, a * 3, -a, abs(b), a == Vec(1, 2), a != b, a < b, b < a)
print(bool(Vec(0, 0)), bool(a), hash(a) == hash(Vec(1, 2)), len({a, Vec(1, 2), b}))
print(sorted([b, a, Vec(0, 1)]), repr(a), str(a), "%s" % a, [a])

class Acc:
    def __init__(self):
        self.items = []

    def __iadd__(self, x):
        self.items.append(x)
        return self


acc = Acc()
acc += 1
acc += 2
print(acc.items)
v = Vec(1, 1)
v += Vec(1, 1)
print(v)

class Num:
    def __init__(self, n):
        self.n = n

    def __add__(self, o):
        return NotImplemented

    def __radd__(self, o):
        return "radd(%s)" % type(o).__name__


class Left:
    def __add__(self, o):
        return NotImplemented
