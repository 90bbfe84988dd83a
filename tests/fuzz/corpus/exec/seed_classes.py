class Meta(type):
    pass
class Base:
    count = 0
    __slots__ = ()
    def __init__(self, v):
        Base.count += 1
        self.v = v
    def __repr__(self): return 'Base(%r)' % (self.v,)
    def __add__(self, o): return type(self)(self.v + getattr(o, 'v', o))
    __radd__ = __add__
    def __lt__(self, o): return self.v < o.v
    def __len__(self): return abs(self.v)
    def __getitem__(self, i):
        if i >= 3: raise IndexError(i)
        return i * self.v
    def __call__(self, *a): return a
    def __bool__(self): return self.v != 0
    def __iter__(self): return iter([self.v] * 2)
    def __contains__(self, x): return x == self.v
    def __getattr__(self, name): return name.upper()
    @property
    def double(self): return self.v * 2
    @double.setter
    def double(self, value): self.v = value // 2
    @staticmethod
    def s(x): return x + 1
    @classmethod
    def make(cls, v): return cls(v)
class Child(Base):
    def __init__(self, v, w=0):
        super().__init__(v)
        self.w = w
    def __repr__(self): return 'Child<' + super().__repr__() + '>'
class Mixed(Child, Exception):
    pass
b = Base(3)
c = Child.make(4)
c.double = 10
print(b + c, 1 + b, sorted([c, b]), len(b), list(b), b[1], 3 in b, b.anything, b(1, 2), bool(Base(0)), Base.s(1), c.double)
print(isinstance(c, Base), type(c).__mro__ if hasattr(type(c), '__mro__') else Child.__bases__, Base.count, getattr(c, 'w'), hasattr(c, 'zz'))
setattr(c, 'w', 9)
delattr(c, 'w')
print(dir(Base)[:3], str(c), Child.__name__, c.__class__ is Child)
try:
    raise Mixed(1)
except Exception as e:
    print('mixed', type(e).__name__)
class Desc:
    def __get__(self, obj, typ): return 42
    def __set__(self, obj, val): print('set', val)
class UsesDesc:
    d = Desc()
u = UsesDesc()
u.d = 5
print(u.d, UsesDesc.d)
class Dyn(Base):
    x: int = 1
print(type(Dyn), Dyn(1).x, type('T', (object,), {'q': 1})().q)
