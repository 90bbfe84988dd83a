# Every statement and expression form the compiler knows, for the verifier.
import os
import a.b.c
import a.b.c as d
from . import x
from .. import y as z
from ...m import n
from m.n import (p, q as r)
from m import *
x = 1
x: int = 2
y: int
a, b = b, a
a, *b, c = s
[a, b] = 1, 2
(a, b), c = t
a = b = c = 3
x += 1
x.y += 1
x[i] += 1
x.y.z = 4
x[1:2] = y
x[::2], x[1:], x[:3], x[1:2:3], x[a, b] = v
del x, y.z, w[1], (p, q), [r]
assert x
assert x, "message"
print(1, 2, *a, k=3, **kw)
o.m(1, *a)
f(x for x in y)
f(n := 5)
z = [n := 1, n + 1]
lst = [x * 2 for x in range(10) if x % 2 if x > 3]
st = {x for x in y for z in x}
dc = {k: v for k, v in items}
ge = (a for a in b)
dd = {1: 2, "a": b}
ss = {1, 2, 3}
t = (1, 2, (3, 4)), -0.0, 0.0, 1.5, b"bytes", "a long string that is not interned"
e = ...
big = 1 << 40, 2 ** 100
od = OrderedDict({"b": 1, "a": 2})
c = a < b < c < d
c = a if b else c
c = a or b or c
c = a and b and not c
c = a in b, a not in b, a is b, a is not b
c = -a, +a, ~a, a ** b, a @ b, a // b, a / b, a % b, a << b, a >> b, a & b, a | b, a ^ b
f = lambda: 0
f = lambda a, b=1, *c, d, e=2, **g: a + b
f = lambda: (yield)
if a:
    pass
elif b:
    pass
elif False:
    pass
else:
    pass
if True:
    x = 1
while a:
    if b:
        break
    if c:
        continue
else:
    pass
while True:
    break
while False:
    pass
else:
    x = 2
for i in range(10):
    if i:
        continue
    break
for i in range(n, 0, -1):
    pass
else:
    pass
for i in range(a, b):
    break
else:
    pass
for a, b in c:
    break
else:
    pass
try:
    f()
except ValueError:
    pass
except (TypeError, KeyError) as e:
    raise
except Exception as e:
    raise e from None
except:
    raise ValueError
else:
    x = 1
finally:
    y = 2
try:
    pass
finally:
    pass
for x in y:
    try:
        for z in w:
            with a as b, c:
                if z:
                    break
                continue
    except E as err:
        break
    finally:
        continue
with open(f) as (a, b):
    pass
def f1(a, b=1, *args, c, d=2, **kwargs) -> int:
    global g
    g = a
    def inner(x=b):
        nonlocal a
        a = x
        return [a + y for y in args]
    return inner
def f2(*, k):
    return k
def gen():
    x = yield 1
    yield
    yield from range(3)
    return x
async def co(a):
    await a
    async for x in a:
        if x:
            break
    else:
        pass
    return [await y for y in a]
@dec
@dec.attr(1, k=2)
@gorsk.bytecode
def decorated():
    pass
@dec
class Decorated:
    pass
@dec
async def decorated_async():
    pass
class A(B, metaclass=M):
    x = 1
    def m(self):
        return super().m() + super().n
    def n(self, *args):
        return __class__
    class Inner:
        def deep(self):
            return x
def outer():
    v = 1
    class C:
        w = v
        def m(self):
            return v
    return C
def many_locals():
    v0 = v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = v9 = v10 = v11 = v12 = v13 = v14 = v15 = v16 = v17 = 0
    return v17 + v16
async def managers(a, b):
    async with a as x, b:
        for y in x:
            if y:
                break
            continue
        return x
    async with a:
        pass
    for z in b:
        async with z:
            break
    while b:
        async with a:
            continue
def loops_left_only_by_unwinding(a, b):
    while True:
        try:
            a()
        except ValueError:
            break
    while True:
        with a as x:
            with b:
                break
    for y in b:
        while True:
            try:
                try:
                    pass
                finally:
                    break
            except:
                pass
        try:
            continue
        except:
            break
    return a
async def managers_left_by_unwinding(a):
    while True:
        async with a:
            break
    return a
