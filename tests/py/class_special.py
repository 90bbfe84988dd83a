# Special methods filling the type slots: operators, comparisons, hashing,
# containers, iteration, calls, printing.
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

# In-place operators: __iadd__ when defined, else the plain operator.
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

# NotImplemented hands the operation to the right operand's reflected method.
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


print(Left() + Num(1))
try:
    a + 1
except TypeError:
    print("TypeError: unsupported +")

# __eq__ without __hash__ makes instances unhashable; with neither, the
# identity is used.
class OnlyEq:
    def __eq__(self, o):
        return True


try:
    hash(OnlyEq())
except TypeError:
    print("TypeError: unhashable")
plain = object.__new__(Left)
print(hash(plain) == hash(plain), plain == plain, Left() == Left(), {plain: 1}[plain])

# Containers: __len__, __getitem__, __setitem__, __delitem__, __contains__,
# __iter__ with a separate iterator, and iteration through __getitem__ alone.
class Box:
    def __init__(self):
        self.d = {}

    def __len__(self):
        return len(self.d)

    def __getitem__(self, k):
        return self.d[k]

    def __setitem__(self, k, v):
        self.d[k] = v

    def __delitem__(self, k):
        del self.d[k]

    def __contains__(self, k):
        return k in self.d

    def __iter__(self):
        return iter(sorted(self.d))


box = Box()
box["a"] = 1
box["b"] = 2
del box["a"]
box["c"] = 3
print(len(box), box["b"], "b" in box, "a" in box, "z" not in box, list(box), bool(box))
try:
    box["missing"]
except KeyError as e:
    print("KeyError", e.args)


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


class Squares:
    def __getitem__(self, i):
        if i > 4:
            raise IndexError
        return i * i


print(list(Countdown(4)), [x for x in Squares()], sum(Countdown(5)), 9 in Squares())
print(bool(Squares()))

# __call__, and calling an instance without one.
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

# __str__ falls back to __repr__; __repr__ alone serves both.
class S:
    def __str__(self):
        return "str form"

    def __repr__(self):
        return "repr form"


class R:
    def __repr__(self):
        return "only repr"


print(S(), repr(S()), [S()], R(), str(R()))

# Special methods inherited and overridden.
class Vec3(Vec):
    def __repr__(self):
        return "Vec3" + super().__repr__()[3:]


print(Vec3(1, 2) + Vec3(0, 1), Vec3(1, 2) == Vec(1, 2))

# __len__ must give an int usable by len(); __index__-free int().
class L5:
    def __len__(self):
        return 5

    def __int__(self):
        return 7


print(len(L5()), int(L5()))


# An integer times an instance asks for the instance's __rmul__ (not __mul__);
# subclasses of list and tuple keep their repetition from either side.
class Scaled:
    def __mul__(self, k):
        return "mul", k

    def __rmul__(self, k):
        return "rmul", k


class OnlyMul:
    def __mul__(self, k):
        return "mul", k


class Row(list):
    pass


class Pair(tuple):
    pass


print(3 * Scaled(), 2 ** 40 * Scaled(), Scaled() * 3, 2 * Row([1, 2]), Row([3]) * 2, 3 * Pair((1,)), True * [4])
try:
    print(3 * OnlyMul())
except TypeError:
    print("TypeError")


# __bool__ must answer a bool and __len__ an int of at least 0 (a bool counts):
# other answers raise instead of being misread.
class Truth:
    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v


class Length:
    def __init__(self, v):
        self.v = v

    def __len__(self):
        return self.v


for v in (True, False, 1, 0, None, 'x'):
    try:
        print(repr(v), bool(Truth(v)), 'yes' if Truth(v) else 'no', not Truth(v))
    except TypeError:
        print(repr(v), 'TypeError')
for v in (0, 3, True, -1, 'x', 2 ** 30 - 1):
    try:
        print(repr(v), len(Length(v)), bool(Length(v)))
    except (TypeError, ValueError) as e:
        print(repr(v), type(e).__name__)


# An instance is callable when its class provides __call__ (as a call looks
# there), not when the instance's own attribute does.
class Plain:
    pass


class Calls:
    def __call__(self):
        return 'called'


class CallsToo(Calls):
    pass


p = Plain()
p.__call__ = lambda: 'own'
print(callable(p), callable(Plain), callable(Calls()), callable(CallsToo()), CallsToo()())
try:
    p()
except TypeError:
    print('own __call__: TypeError')
