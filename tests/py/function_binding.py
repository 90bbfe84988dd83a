# Argument binding: every parameter kind against a set of call shapes. Bound
# values are compared with CPython; failures by exception type only (the
# messages are Gorsk's own, see function_binding_messages).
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

# Defaults are evaluated once, at definition.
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

# Closures: shared cells, a captured parameter, several levels, late binding.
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
print(level1(1)(10)(100))
fs = []
for i in range(3):
    fs.append(lambda: i)
print([f() for f in fs])
fs = [(lambda j: lambda: j)(i) for i in range(3)]
print([f() for f in fs])

# Bound methods keep their object.
l = [3, 1, 2]
m = l.append
m(4)
print(l, m == l.append, m is l.append, l.append == [].append)
sort = l.sort
sort(reverse=True)
print(l)

# Spreading * and ** into every parameter kind.
print(full(*[1, 2], *(3, 4), c=5, **{'d': 6, 'z': 7}))
print(star(*range(4), *'ab'))
print(dstar(**{'a': 1, 'b': 2}))

# Recursion through the pystack.
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(20), fact(30))
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
print(fib(20))
print(plain.__name__, captured.__name__, (lambda: 0).__name__, make(1).__name__)
print(plain.__globals__ is globals())

# A keyword argument written before *iterable: every positional argument
# (plain and starred) is evaluated and passed first, then the keywords.
def spread(*a, **k):
    return a, sorted(k.items())


order = []
def seen(x):
    order.append(x)
    return x


print(spread(k=1, *[2, 3]), spread(k=1, *[2], *(3,)), spread(*[1], k=2, **{'m': 3}))
print(spread(0, k=seen('k'), *seen([1]), j=seen('j'), **seen({'z': 'z'})), order)
print(full(c=3, *[1, 2]), full(d=0, *[1], c=2))
for text in ('spread(k=1, 2)', 'spread(**{}, *[1])', 'spread(**{}, 1)'):
    try:
        exec(text)
    except SyntaxError:
        print(text, 'SyntaxError')
