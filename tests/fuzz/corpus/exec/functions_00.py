def f(a, b=2, *args, c=3, **kw):
    return (a, b, args, c, sorted(kw.items()))

print(f(1))
print(f(1, 5, 6, 7, c=8, d=9, e=10))
print(f(*[1, 2], *(3,), **{'z': 4}))
print(f(b=1, a=0))

def counter():
    n = 0
    def inc(step=1):
        nonlocal n
        n += step
        return n
    return inc

c1 = counter()
c1()
c1(5)
c2 = counter()
print(c1(), c2())

def adders():
    return [lambda x, i=i: x + i for i in range(3)]

print([g(10) for g in adders()])

def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

print(fib(15))

def kwonly(*, key, default=None):
    return key, default

print(kwonly(key=1), kwonly(default=2, key=3))

g = 10
def read_global():
    return g

def write_global():
    global g
    g = 20
