# Building, sorting, slicing and searching lists.
for _round in range(100):
    items = []
    for i in range(20000):
        items.append((i * 7919) % 10007)
    items.sort()
    evens = [x for x in items if x % 2 == 0]
    total = 0
    for x in evens[::3]:
        total += x
    rev = items[::-1]
    result = (len(evens), total, rev[0], items.index(5000), 9999 in items)
    items = evens = rev = None
print(*result)
