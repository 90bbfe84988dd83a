# Dicts, lists and sets: insertion, lookup, sorting.
table = {}
for i in range(3000):
    table[i * 7919 % 10007] = i
hits = 0
for k in range(10007):
    if k in table:
        hits += 1
ordered = sorted(table.values())
seen = set(ordered[::3])
print(hits, ordered[1234], len(seen))
