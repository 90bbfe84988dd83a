# Closures, cells, comprehensions, defaults and star calls.
def counter(start):
    n = start
    def step(by=1):
        nonlocal n
        n += by
        return n
    return step

c = counter(10)
print(c(), c(5))
squares = [x * x for x in range(6) if x % 2]
pairs = {k: v for k, v in zip("abc", range(3))}
seen = {x % 3 for x in range(10)}
total = sum(x for x in squares)
print(squares, sorted(pairs.items()), sorted(seen), total)

def spread(a, *rest, scale=2, **extra):
    return [a * scale] + [r * scale for r in rest] + sorted(extra)

print(spread(1, 2, 3, scale=3, z=1, y=2), spread(*[4, 5], **{"q": 0}))
adders = [lambda v, k=k: v + k for k in range(3)]
print([f(10) for f in adders])
del c
