a = [1, 2, 3, 4]
def gen_default(acc=[]):
    acc.append(len(acc))
    return acc

gen_default()
print(gen_default())
matrix = [[r * 3 + c for c in range(3)] for r in range(3)]
print(matrix, [row[i] for i, row in enumerate(matrix)])
print({k: [v for v in range(k)] for k in range(3)} == {0: [], 1: [0], 2: [0, 1]})
total = 0
for i, (k, v) in enumerate(sorted({'b': 2, 'a': 1}.items())):
    total += i * v
print(total, 10 - 3 - 2, 2 ** 3 ** 2, -2 ** 2, (1, 2) == (1, 2), [] is not None)
