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
