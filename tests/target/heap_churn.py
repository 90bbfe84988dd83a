# The interpreter heap on the board starts at 8 KiB and grows by areas taken
# from the outer heap; collections hand emptied areas back. Build and drop
# structures much larger than the first area, keep a few, and check that
# nothing kept was lost or overwritten.
kept = []
for r in range(20):
    table = {}
    for i in range(150):
        table["k%d_%d" % (r, i)] = [i, r, "v" * (i % 17)]
    if r % 5 == 0:
        kept.append(table)
total = 0
for table in kept:
    for key in table:
        item = table[key]
        total += item[0] + item[1] + len(item[2])
print(len(kept), total)
big = [0] * 50000
big[49999] = 7
print(len(big), big[49999], sum(big))
del big
chunks = [bytes(range(i % 256)) * 10 for i in range(400)]
size = 0
for c in chunks:
    size += len(c)
print(size, chunks[399][-1])
