print(min(3, 1, 2), max(3, 1, 2), min([4, 9, 2]), max('hello'), min('b', 'a', 'c'))
print(isinstance(max(1, 1.0), int), isinstance(min(1.0, 1), float), max([1, True]), min([False, 0]))
print(min([], default=5), max((), default=None), min([7], default=5))
print(max(['aa', 'b', 'ccc', 'dd'], key=len), min(['aa', 'b', 'ccc', 'd'], key=len))
print(max(1, 3, 2, key=lambda v: -v))
try:
    min([])
except ValueError:
    print('min empty ValueError')

print(sorted([3, 1, 2]), sorted([3, 1, 2], reverse=True), sorted('bca'), sorted({3: 'x', 1: 'y'}))
print(sorted(['bb', 'a', 'ccc'], key=len), sorted([3, 1, 2], key=lambda v: -v, reverse=True))
try:
    sorted([1], len)
except TypeError:
    print('sorted positional key TypeError')
