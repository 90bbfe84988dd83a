# bytearray and memoryview where they behave as in CPython: construction,
# indexing and slicing, growth, slice assignment that grows, shrinks and
# aliases, views that share storage, casts, and bytes/bytearray interplay.

# Construction from every kind of source.
print(bytearray(), bytearray(3), bytearray(b'ab'), bytearray([1, 255]), bytearray('h\u00e9', 'utf-8'))
print(bytearray(memoryview(b'xyz')[1:]), bytearray(bytearray(b'q')), bytearray(x for x in (7, 8)))

# Indexing, slicing, iteration and growth.
b = bytearray(b'abcdef')
print(b[0], b[-1], b[1:3], b[:-4], b[10:], list(b[4:]), len(b), bool(bytearray()))
b[0] = 65
b[-1] = 0x46
b.append(0x21)
b.extend(b'??')
b.extend([0x31, 0x32])
print(b)
for i in range(9):
    b.append(0x30 + i)
print(b, len(b))

# Slice assignment: same length, growing, shrinking, deleting, at the end,
# and from the bytearray itself or a view of it (the source is read before
# anything moves).
cases = [
    (0, 1, b'xy'),
    (1, 3, b''),
    (2, 2, b'123'),
    (6, 6, b'end'),
    (0, 6, bytearray(b'Z')),
    (-2, None, memoryview(b'ZZZ')),
]
for start, stop, source in cases:
    b = bytearray(b'abcdef')
    b[start:stop] = source
    print(start, stop, b, len(b))
b = bytearray(b'abc')
b[1:1] = b
print(b)
b = bytearray(b'abcdef')
b[0:3] = memoryview(b)[3:]
print(b)
b = bytearray(b'abc')
b.extend(b)
b += b[:2]
print(b)
b = bytearray(b'abcdef')
del b[1:3]
del b[-1]
print(b)

# Operators with bytes on either side.
print(b'ab' + bytearray(b'c'), bytearray(b'ab') + b'c', bytearray(b'a') + memoryview(b'b'))
print(bytearray(b'ab') * 3, 2 * bytearray(b'xy'), bytearray(b'ab') * 0, bytearray(b'ab') * -2)
r = bytearray(b'ab')
r *= 2
print(r)
print(bytearray(b'ab') == b'ab', b'ab' == bytearray(b'ab'), bytearray(b'a') != b'b', bytearray(b'a') == 'a')
print(bytearray(b'a') < b'b', b'b' > bytearray(b'a'), bytearray(b'ab') <= bytearray(b'ab'), bytearray() == None)
print(b'b' in bytearray(b'abc'), bytearray(b'bc') in bytearray(b'abc'), b'x' in bytearray(b'abc'))
print(sorted([bytearray(b'b'), b'a', bytearray(b'c')]))

# The string methods on bytearray: results are bytearrays, and new objects
# even when nothing changed.
x = bytearray(b'  Hello World  ')
print(x.strip(), x.split(), x.upper(), x.lower(), x.find(b'o'), x.rfind(bytearray(b'o')), x.count(b'l'))
print(x.replace(b'l', b'L'), x.startswith(b'  H'), x.endswith(bytearray(b'  ')), x.index(b'W'))
print(bytearray(b',').join([b'a', bytearray(b'b')]), b','.join([bytearray(b'a'), b'b']))
print(bytearray(b'a=b').partition(b'='), bytearray(b'ab').partition(b'x'), bytearray(b'a b').rpartition(b' '))
print(bytearray(b'abc').hex(), bytearray.fromhex('01 ff'), bytearray(b'h\xc3\xa9').decode())
y = bytearray(b'same')
print(y.strip() is y, y.replace(b'x', b'y') is y, y.center(2) is y, y.partition(b'q')[0] is y)
p = bytearray(b'ab').partition(b'x')
print(p[1] is p[2])
print(b'hello'.find(bytearray(b'l')), b'a-b'.split(bytearray(b'-')), int(bytearray(b'42')), str(bytearray(b'hi'), 'utf-8'))
print(bytes(bytearray(b'\x00\x01')), bytes(memoryview(b'abc')[1:]), list(memoryview(b'hi')))

# memoryview: slices share storage and offsets accumulate.
raw = bytearray(8)
m = memoryview(raw)
s = m[2:6]
t = s[1:3]
t[0] = 0x11
s[0] = 0x22
m[-1] = 0x33
print(raw, len(m), len(s), len(t), t[0], s[1], bytes(t))
s[0:2] = b'AB'
t[:] = bytearray(b'CD')
print(raw, bytes(s))
print(memoryview(b'abcdef')[1:4].hex(), memoryview(b'\x01\x02').hex(), bytes(memoryview(memoryview(b'abc'))))

# cast changes the element size over the same storage.
h = memoryview(bytearray(6)).cast('H')
h[1] = 0x0102
print(len(h), h[1], bytes(h), list(memoryview(bytearray(b'\x01\x00\x02\x00')).cast('H')))
w = memoryview(bytearray(8))[4:].cast('I')
w[0] = 0xdeadbeef
print(len(w), hex(w[0]), bytes(w.cast('B')))
print(memoryview(bytearray(b'ab')) == b'ab', b'ab' == memoryview(b'ab'), memoryview(b'a') == memoryview(b'b'))

# A subclass keeps the behaviour of its base.
class Bytes(bytearray):
    def tail(self):
        return self[1:]

u = Bytes(b'abc')
u.append(0x64)
print(len(u), u.tail(), memoryview(u)[0], bytes(u))

# An empty bytearray is searched like an empty bytes: the empty needle is
# found at the start (from either end), not reported missing.
for hay in (bytearray(), bytearray(b'ab'), b''):
    print([getattr(hay, f)(needle) for f in ('find', 'rfind', 'index', 'rindex', 'count')
           for needle in (b'', bytearray())])
print(bytearray() == b'', bytearray().replace(b'', b'x'), bytearray().join([bytearray(), b'a']))
