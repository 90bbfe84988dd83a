def gen(n):
    try:
        for i in range(n):
            got = yield i
            if got:
                yield 'sent %r' % got
    finally:
        print('closed')
def deleg():
    r = yield from gen(3)
    return r
g = deleg()
print(next(g), g.send('x'), next(g), list(g))
g = gen(5)
next(g)
try:
    g.throw(ValueError('boom'))
except ValueError as e:
    print('thrown back', e)
g = gen(5)
next(g)
g.close()
async def co(x):
    return x * 2
async def main():
    total = 0
    for i in range(3):
        total += await co(i)
    return total
c = main()
try:
    c.send(None)
except StopIteration as e:
    print('coroutine', e.value)
def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b
f = fib()
print([next(f) for _ in range(30)][-1], list(zip(range(3), fib())), sum(x for x in range(10) if x & 1))
print(list(map(lambda a, b: a * b, [1, 2], [3, 4])), list(filter(None, [0, 1, '', 'a'])), list(enumerate('ab', 5)))
it = iter([1, 2])
print(next(it), next(it))
