# Typed buffers where the board differs from CPython: its messages, its
# single-precision float codes, half precision, the checks on sizes that
# would wrap in 32 bits, and views that outlive their array's growth.
import array
import gc
from collections import deque


def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ':', e)


# Type codes and value ranges.
for code in ('x', 'hh', '', 'u', '\x01'):
    show(lambda: array.array(code))
for code, value in (('B', 256), ('B', -1), ('b', -129), ('b', 128), ('H', 65536), ('h', -32769),
                    ('I', -1), ('I', 2**32), ('i', 2**31), ('L', 2**32), ('q', 2**63), ('q', -2**63 - 1),
                    ('Q', -1), ('Q', 2**64)):
    show(lambda: array.array(code, [value]))
show(lambda: array.array('i', [1.5]))
show(lambda: array.array('h', b'abc'))
show(lambda: bytearray([1, 256]))
def store_300():
    b = bytearray(2)
    b[0] = 300
show(store_300)
show(lambda: bytearray(b'ab')[2])
show(lambda: array.array('q', [2**63 - 1, -2**63]))
show(lambda: array.array('Q', [2**64 - 1, 0]))
show(lambda: array.array('I', [2**32 - 1])[0])
print(len(bytes(array.array('l', [1]))), len(bytes(array.array('L', [1]))))

# Single-precision floats: 'd' stores a double made from the float.
show(lambda: array.array('f', [0.1, 1e38, -2.5]))
show(lambda: array.array('d', [0.1, 1e-30]))
show(lambda: bytes(array.array('d', [1.0])))
# Half precision: 1.0 is 3C00, 65504 the largest finite value, 65520 and
# 1e6 round to infinity, 2^-24 the smallest subnormal, and 2^-26 rounds to 0.
for value in (1.0, -2.0, 65504.0, 65520.0, 1e6, 5.960464477539063e-08, 1.4901161193847656e-08, 6.1e-05, 4e-05, 3e-06, 0.1):
    half = array.array('e', [value])
    print(bytes(half).hex(), half[0])
show(lambda: list(array.array('e', b'\x00\x7c\x00\xfc\x01\x00\xff\x7b')))

# bytearray construction and operators.
show(lambda: bytearray(3, 4))
show(lambda: bytearray('abc'))
show(lambda: bytearray(-1))
show(lambda: 97 in bytearray(b'a'))
show(lambda: 1.5 in bytearray(b'a'))
show(lambda: [1] in bytearray(b'a'))
show(lambda: bytearray(b'a') + 'b')
show(lambda: hash(bytearray()))
print(bytearray(b'ab'), bytearray(b"it's"), bytearray(b'\x00\n\xff'))

# Slices and views.
show(lambda: bytearray(b'abc')[::2])
def stepped_store():
    b = bytearray(b'abc')
    b[::2] = b'xy'
show(stepped_store)
def list_store():
    b = bytearray(b'abc')
    b[0:1] = [1]
show(list_store)
def wide_store():
    a = array.array('h', [1])
    a[0:1] = b'ab'
show(wide_store)
def resize_view():
    m = memoryview(bytearray(3))
    m[0:1] = b'ab'
show(resize_view)
def write_bytes_view():
    m = memoryview(b'abc')
    m[0] = 1
show(write_bytes_view)
def write_bytes_view_slice():
    m = memoryview(b'abc')
    m[0:1] = b'z'
show(write_bytes_view_slice)
show(lambda: memoryview(5))
show(lambda: memoryview(bytearray(6)).cast('I'))
show(lambda: memoryview(bytearray(4))[1:3].cast('H'))
show(lambda: memoryview(bytearray(4)).cast('x'))
show(lambda: memoryview(b'ab') + b'c')
show(lambda: memoryview(b'ab') * 2)
show(lambda: memoryview(bytearray(4)).cast('H')[2])
print(memoryview(b'ab'))
m = memoryview(array.array('h', [1, -2, 3]))
print(len(m), m[1], list(m[1:]), bytes(m))
print(len(memoryview(b'abcd').cast('H')), memoryview(bytearray(b'\x01\x02\x03\x04')).cast('I')[0])

# Array comparisons: same codes (or byte codes) only, orderings on
# unsigned codes only, compared element by element.
show(lambda: array.array('h', [1]) == array.array('h', [1]))
show(lambda: array.array('b', [97]) == b'a')
show(lambda: array.array('h', [1]) == array.array('i', [1]))
show(lambda: array.array('f', [1.0]) == array.array('f', [1.0]))
show(lambda: array.array('h', [1]) < array.array('h', [2]))
show(lambda: array.array('H', [256]) < array.array('H', [1]))
show(lambda: array.array('I', [1, 2]) < array.array('I', [1, 2, 0]))
show(lambda: array.array('h', [1]) == [1])

# Sizes from Python that would wrap in 32 bits, and negative counts.
show(lambda: bytearray(2**31))
show(lambda: bytearray(2**30))
show(lambda: array.array('d', [0]) * (2**29))
show(lambda: array.array('d', [0]) * (2**28))
show(lambda: array.array('d', [0]) * -5)
show(lambda: array.array('Q', range(2**29)))
show(lambda: array.array('I', range(2**30)))
def grow_in_place():
    a = array.array('d', [0])
    a *= 2**29
show(grow_in_place)


class Liar:
    def __len__(self):
        return 2**29

    def __iter__(self):
        return iter((1, 2))


show(lambda: array.array('Q', Liar()))
show(lambda: deque((), 2**30))
show(lambda: deque((), 2**31 - 1))
show(lambda: deque((), 2**31))

# Appending past the spare slots reallocates 8 at a time; the contents stay.
a = array.array('i')
for i in range(20):
    a.append(i * 1000)
print(a, len(a), sum(a))


# A value whose conversion changes the array it is stored into.
class Shrinker:
    def __init__(self, target):
        self.target = target

    def __int__(self):
        del self.target[:]
        return 5

    __index__ = __int__


shrinking = bytearray(b'abcdef')
def store_shrinking():
    shrinking[4] = Shrinker(shrinking)
show(store_shrinking)
print(shrinking)
growing = bytearray(b'ab')
growing.append(Shrinker(growing))
print(growing)

# A view taken before its bytearray grows keeps the storage it was made
# on: that block is never freed, so nothing else is ever put there, and
# reading or writing the view stays within it.
b = bytearray(b'abcd')
view = memoryview(b)
b.extend(bytes(3000))
gc.collect()
fill = [bytearray(b'\xee' * 4) for i in range(300)]
gc.collect()
print(bytes(view), len(b), b[:4])
view[0] = 0x5a
print(bytes(view), all(f == b'\xee' * 4 for f in fill))
a = array.array('i', [1, 2])
view = memoryview(a)
for i in range(200):
    a.append(i)
gc.collect()
junk = [array.array('i', [-1, -1]) for i in range(300)]
print(list(view), len(a), a[:3])
