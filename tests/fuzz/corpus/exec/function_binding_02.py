def full(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))
def plain(a, b):
    return (a, b)
def star(*args):
    return args
def dstar(a, **kw):
    return (a, sorted(kw.items()))
def captured(a, b=7):
    def inner():
        return (a, b)
    return inner()

def make(n):
    def f(x=n):
        return x
    return f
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

l = [3, 1, 2]
m = l.append
m(4)
print(l, m == l.append, m is l.append, l.append == [].append)
sort = l.sort
sort(reverse=True)
print(l)

print(full(*[1, 2], *(3, 4), c=5, **{'d': 6, 'z': 7}))
print(star(*range(4), *'ab'))
print(dstar(**{'a': 1, 'b': 2}))

def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(20), fact(30))
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
print(fib(20))
print(plain.__name__, captured.__name__, (lambda: 0).__name__, make(1).__name__)
print(plain.__globals__ is globals())
