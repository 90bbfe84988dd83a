s = 'Hello, World ' * 3
print(s.split(), s.split(',', 1), s.rsplit(',', 2), s.strip().lower().upper(), s.find('World'), s.rfind('o', 2, -3))
print(s.replace('l', 'L', 2), s.count('o'), s.startswith(('He', 'x')), s.endswith(' '), s.center(50), s.partition(','))
print(s[-5:], s[100:], '-'.join(['a', 'b', 'c']), 'abc' * 0, 'é'.encode(), b'\xc3\xa9'.decode())
b = bytes(range(10)) + b'xyz'
print(b[3], b[-2:], b.hex(), bytes.fromhex('0aff'), b.find(b'y'), b * 2, list(b'hi'))
l = [5, 3, 8, 1, 9, 2]
l.sort(key=lambda v: -v)
l[1:3] = [7] * 4
del l[1:3]
l.insert(-1, 'x')
print(l, l.index(7), l.count(7), sorted('banana'), list(reversed(range(5))), l * 2)
t = (1, 'a', (2, 3), [4])
print(t[2][1], t + t, t.count(1), len(t), tuple(range(3)), t < (1, 'b'), (1, 2) == (1, 2), hash((1, 2)) == hash((1, 2)))
r = range(10, -10, -3)
print(list(r), r[2], r[1:4], len(r), 4 in r, list(range(1, 20, 7)))
x = slice(1, 10, 2)
print(x.start, x.stop, x.step, list(range(20))[x], slice(None).indices(5) if hasattr(slice, 'indices') else 0)
