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


box = Box()
class Adder:
    def __init__(self, k):
        self.k = k

    def __call__(self, x, y=0, *rest, **kw):
        return self.k + x + y + len(rest) + len(kw)


add = Adder(10)
print(add(1), add(1, 2), add(1, 2, 3, 4, z=5), callable(add), callable(box))
try:
    box()
except TypeError:
    print("TypeError: not callable")

class S:
    def __str__(self):
        return "str form"

    def __repr__(self):
        return "repr form"


class R:
    def __repr__(self):
        return "only repr"


print(S(), repr(S()), [S()], R(), str(R()))

class Vec3(Vec):
    def __repr__(self):
        return "Vec3" + super().__repr__()[3:]


print(Vec3(1, 2) + Vec3(0, 1), Vec3(1, 2) == Vec(1, 2))

class L5:
    def __len__(self):
        return 5

    def __int__(self):
        return 7


print(len(L5()), int(L5()))
