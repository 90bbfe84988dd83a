l = [3, 1, 2]
l.append(4)
l[0] = 30
l[1:3] = [10, 20, 25]
del l[-1]
print(l, l[::2], l[-2:], len(l), l.index(20))
t = (1, 'a', None, (2, 3))
print(t[1:], t[3][1], t + (5,), t * 2 if False else t[:2] * 2)
d = {'k': 1}
d['j'] = 2
d.update(x=3)
print(sorted(d.items()), d.get('missing', 'dflt'), 'k' in d)
del d['k']
print(sorted(d))
s = {1, 2, 3} | {4}
s.discard(1)
print(sorted(s), {v % 2 for v in s} == {0, 1})
print({k: v for k, v in [('only', 1)]})
a, b = b, a = 1, 2
print(a, b)
(x, y), z = [4, 5], 6
first, *middle, last = 'abcde'
print(x, y, z, first, middle, last)
print([i * j for i in range(3) for j in range(3) if i != j])
print(list(zip('ab', range(5))), list(enumerate('xy', 1)), list(reversed([1, 2, 3])))
