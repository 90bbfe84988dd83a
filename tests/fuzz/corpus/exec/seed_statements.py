import sys
import builtins as bi
counter = 0
def bump(n=1, *rest, key=None, **extra):
    global counter
    counter += n + len(rest) + len(extra)
    return counter
bump(); bump(2, 3, 4, key=5, other=6); bump(*[1, 2], **{'z': 3})
def outer():
    x = 0
    def inner():
        nonlocal x
        x += 1
        return x
    return inner, lambda: x
inc, peek = outer()
inc(); inc()
print(counter, peek(), [y := 5, y * 2])
assert counter > 0, 'counter'
try:
    assert False, 'message'
except AssertionError as e:
    print(e)
class Ctx:
    def __enter__(self): print('enter'); return self
    def __exit__(self, t, v, tb): print('exit', t); return t is ValueError
with Ctx() as c, Ctx():
    raise ValueError('swallowed')
a, *b, c = range(6)
(p, q), r = (1, 2), 3
x = y = z = [a, b, c]
del x[0], y[0]
print(a, b, c, p, q, r, z, [i for i in range(20) if i % 3 if i % 2], [j * k for j in range(3) for k in range(j)])
g = (n * n for n in range(5))
print(next(g), list(g), any(v > 3 for v in [1, 5]), all([]), eval('1 + 2'), exec('w = 9') or 'exec')
i = 0
while i < 10:
    i += 1
    if i == 3: continue
    if i == 7: break
else:
    print('no')
for ch in 'ab':
    pass
else:
    print('for else', ch)
print(i, type(i).__name__, isinstance(True, int), issubclass(bool, (str, int)), callable(len), id(i) == id(i))
try:
    try:
        1 / 0
    except ZeroDivisionError as e:
        raise RuntimeError('wrapped') from e
except RuntimeError as e:
    print(repr(e), repr(e.__cause__), e.__context__ is e.__cause__)
try:
    import no_such_module
except ImportError as e:
    print(e)
