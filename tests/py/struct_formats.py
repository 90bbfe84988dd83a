# struct records that must match CPython byte for byte: every type code in
# every byte order, repeat counts, native alignment from the record's start,
# byte strings, pad bytes, offsets, and the edges of each value range.
import struct

# (format, values): packed by both, then unpacked again.
cases = [
    ('<bBhHiIqQ', (-128, 255, -32768, 65535, -2**31, 2**32 - 1, -2**63, 2**64 - 1)),
    ('>bBhHiIqQ', (127, 0, 32767, 0, 2**31 - 1, 0, 2**63 - 1, 0)),
    ('!hHiI', (-2, 2, -3, 3)),
    ('<lL', (-2**31, 2**32 - 1)),
    ('>lL', (-1, 2**31)),
    ('<fd', (1.5, -2.25)),
    ('>fd', (-0.0, 1024.0)),
    ('<e', (0.5,)),
    ('>e', (-65504.0,)),
    ('<3h', (1, -1, 300)),
    ('>2I3s', (7, 8, b'abc')),
    ('<2x3sx', (b'xy',)),
    ('@bhbi', (1, 2, 3, 4)),
    ('@bq', (1, -1)),
    ('@bdbfbe', (1, 1.5, 2, 2.5, 3, 3.5)),
    ('bhiq', (-1, -2, -3, -4)),
    ('@3sh', (b'ab', 5)),
    ('<10s', (b'0123456789',)),
    ('<0s', (b'ignored',)),
    ('', ()),
]
for fmt, values in cases:
    data = struct.pack(fmt, *values)
    print(repr(fmt), struct.calcsize(fmt), data.hex(), struct.unpack(fmt, data))

# Half precision: normals, the subnormal range (2**-15 has exponent field
# 112 in single precision), the smallest subnormal, and overflow to infinity.
for v in [2.0**-14, 2.0**-15, 2.0**-16, 2.0**-24, 65504.0, 1.0, -3.0, 0.0]:
    print(struct.pack('<e', v).hex(), struct.unpack('<e', struct.pack('<e', v))[0] == v)
print(struct.unpack('<e', b'\x00\x7c'), struct.unpack('<e', b'\x00\xfc'))
print(struct.unpack('<e', b'\x01\x00')[0] == 2.0**-24)

# calcsize: alignment only in native layout; counts reckoned without wrapping.
for fmt in ['<hi', 'hi', '3s', '2x', '@b3h', '@h3s', '@bi', '<1073741824i', '>4294967296Q', '@b1073741824q']:
    print(repr(fmt), struct.calcsize(fmt))

# pack_into and unpack_from at offsets, negative ones counting from the end.
buf = bytearray(8)
struct.pack_into('<h', buf, -2, 7)
struct.pack_into('>H', buf, 0, 0x1234)
struct.pack_into('@i', buf, 1, -1)
print(buf.hex())
buf = bytearray(5)
struct.pack_into('@i', buf, 1, 0x01020304)
print(buf.hex())
data = bytes(range(10))
print(struct.unpack_from('<h', b'\x01\x00\x02', 1), struct.unpack_from('>H', data, -2))
print(struct.unpack_from('<hi', data), struct.unpack_from('@hi', data, 1), struct.unpack_from('<4s', data, offset=6))
print(struct.unpack_from('<b', buffer=data, offset=9))
print(struct.unpack('<2h', memoryview(b'\x01\x00\x02\x00')), struct.unpack('<H', bytearray(b'\xff\xff')))
ba = bytearray(4)
struct.pack_into('<HH', memoryview(ba), 0, 1, 2)
print(ba.hex())

# A byte string is cut to its count or padded with zero bytes.
print(struct.pack('2s', b'abc'), struct.pack('4s', b'ab'), struct.pack('<2sH', bytearray(b'q'), 1))

# Formats are compiled once and the last one kept: the same text as str and
# bytes, a long format, and a conversion that packs with another format while
# the outer record is being written must all give the outer format's record.
long_fmt = '<' + 'bhiq' * 6
print(struct.calcsize(long_fmt), struct.pack(long_fmt, *range(24)).hex())
print(struct.unpack(long_fmt, struct.pack(long_fmt, *range(-24, 0))))
print(struct.pack(b'>hi', 1, 2) == struct.pack('>hi', 1, 2), struct.calcsize(b'@bi'), struct.calcsize('@bi'))
runs = '@b' + 'h' * 30 + 'i0ii' + 'x' * 3 + '2s3s' + 'q' * 2
print(struct.calcsize(runs), struct.calcsize('<' + 'h' * 50000 + 'b' * 3), struct.calcsize('@' + 'bq' * 20))
print(struct.pack(runs, *range(33), b'ab', b'cde', -1, 2).hex())
print(struct.unpack(runs, struct.pack(runs, *range(33), b'ab', b'cde', -1, 2))[-6:])


class Nested:
    def __float__(self):
        struct.pack('>8s', b'inner')
        struct.calcsize('<' + 'q' * 40)
        return 2.5


print(struct.pack('<bHd', 1, 2, Nested()).hex())
buf = bytearray(15)
struct.pack_into('<bHdf', buf, 0, 1, 2, Nested(), Nested())
print(buf.hex(), struct.unpack('<bHdf', bytes(buf)))

# Values at the edges of each size and of the small-int range, both ways.
for fmt in ['<b', '>B', '<h', '>H', '<i', '>I', '<q', '>Q', '@bI', '!hq']:
    size = struct.calcsize(fmt)
    for v in [0, 1, -1, 127, 128, -129, 255, 256, 32767, -32768, 65535, 2**30 - 1, -2**30, 2**30, -2**30 - 1,
              2**31 - 1, -2**31, 2**32 - 1, 2**63 - 1]:
        values = (v,) if len(fmt) == 2 else (1, v)
        try:
            data = struct.pack(fmt, *values)
        except Exception:  # out of range (the error types differ)
            continue
        print(fmt, v, data.hex(), struct.unpack(fmt, data) == values)
