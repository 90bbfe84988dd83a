# N queens by brute force: every permutation of the columns (by Heap's
# method, one swap between neighbours in the sequence) is a placement with one
# queen per row and column; it is a solution when the queens' diagonals are
# all distinct, which two sets built by generator expressions test. Tuples,
# generators and small sets in a loop.
def permutations(n):
    items = list(range(n))
    counters = [0] * n
    yield tuple(items)
    i = 0
    while i < n:
        if counters[i] < i:
            j = 0 if i % 2 == 0 else counters[i]
            items[j], items[i] = items[i], items[j]
            yield tuple(items)
            counters[i] += 1
            i = 0
        else:
            counters[i] = 0
            i += 1


def solutions(n):
    rows = range(n)
    for columns in permutations(n):
        if (len(set(columns[r] + r for r in rows)) == n and
                len(set(columns[r] - r for r in rows)) == n):
            yield columns


count = 0
checksum = 0
N = 9  # emulated target: 7
for placement in solutions(N):
    count += 1
    value = 0
    for column in placement:
        value = value * N + column
    checksum = (checksum + value) % 1000003
print(count, checksum)
