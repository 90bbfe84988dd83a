def full(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))
def plain(a, b):
    return (a, b)
def defaults(a, b=5, c=6):
    return (a, b, c)
def kwonly(a, *, k, m=9):
    return (a, k, m)
def star(*args):
    return args
def dstar(a, **kw):
    return (a, sorted(kw.items()))
def bare_star(*, k):
    return k
def captured(a, b=7):
    def inner():
        return (a, b)
    return inner()

calls = [
    ((1,), {'c': 3}),
    ((1, 2, 3), {'c': 3, 'e': 5}),
    ((1,), {'a': 1, 'c': 2}),
    ((1,), {}),
    ((), {'c': 1}),
    ((), {'a': 1, 'c': 2, 'd': 3, 'b': 4}),
    ((1, 2), {}),
    ((1, 2, 3), {}),
    ((), {}),
    ((1,), {'b': 2}),
    ((1,), {'x': 2}),
    ((1,), {'k': 2}),
    ((1, 2), {'k': 3, 'm': 4}),
]
for fun in (full, plain, defaults, kwonly, star, dstar, bare_star, captured):
    for args, kwargs in calls:
        try:
            print(fun.__name__, args, sorted(kwargs.items()), '->', fun(*args, **kwargs))
        except TypeError:
            print(fun.__name__, args, sorted(kwargs.items()), '-> TypeError')

def make(n):
    def f(x=n):
        return x
    return f
print(make(1)(), make(2)(), make(2)(5))
def acc(v, into=[]):
    into.append(v)
    return into
acc(1)
print(acc(2))

def counter():
    n = 0
    def inc(by=1):
        nonlocal n
        n += by
        return n
    def get():
        return n
    return inc, get
inc, get = counter()
inc(); inc(5)
print(get())
def level1(a):
    def level2(b):
        def level3(c):
            return a + b + c
        return level3
    return level2
