# Statements and expression forms not covered elsewhere: assert, del in
# every form, augmented assignment to subscripts, chained assignment,
# conditional expressions, while/else, mutable defaults, nested displays.
a = [1, 2, 3, 4]
a[0] += 10
a[1:3] = [a[1] * 2]
d = {'x': 1, 'y': 2, 'z': 3}
d['x'] -= 5
del d['y'], a[-1]
print(a, sorted(d.items()))
p = q = [0]
p += [1]
print(p is q, q)
first, second = second, first = 'ab'
print(first, second)
merged = a + list('xy') + list(range(2))
both = dict(d, w=0)
print(merged, sorted(both))
try:
    assert len(a) == 99, 'length'
except AssertionError as e:
    print('assert', e)
assert True
n = 3
while n:
    n -= 1
else:
    print('while-else', n)
value = 'big' if n > 10 else 'small' if n >= 0 else 'negative'
print(value, (lambda *args, **kw: (args, sorted(kw)))(1, 2, k=3))
x = 1
del x
try:
    x
except NameError:
    print('deleted')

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
