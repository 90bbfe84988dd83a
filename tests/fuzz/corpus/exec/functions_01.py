def f(a, b=2, *args, c=3, **kw):
    return (a, b, args, c, sorted(kw.items()))

def kwonly(*, key, default=None):
    return key, default

def read_global():
    return g

def write_global():
    global g
    g = 20

write_global()
print(read_global())

square = lambda v: v * v
print(list(map(square, [1, 2, 3])), sorted([3, 1, 2], key=lambda v: -v))

def outer():
    x = 'outer'
    def middle():
        def inner():
            return x
        return inner()
    return middle()

print(outer())

def unpack(t):
    a, (b, c), *rest = t
    return a, b, c, rest

print(unpack([1, (2, 3), 4, 5]))

for bad in [lambda: f(), lambda: kwonly(1), lambda: f(1, a=2)]:
    try:
        bad()
    except TypeError:
        print('TypeError')
