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
