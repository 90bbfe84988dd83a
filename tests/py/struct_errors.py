# struct failures: bad formats, counts too large for any record, buffers
# too small or too large, wrong value counts and values out of range. Each
# failure must leave the buffer as it was and never touch memory past it.
import struct


def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
    except Exception as e:
        print(' ', type(e).__name__, e)
    else:
        print(' ', 'ok', r)


print('bad formats')
for fmt in ['z', '=i', '=3s', '3', '<i>', ' i', 'i i', 'P', '?', 'c', 'n', '\x01', 'i\x00']:
    attempt(struct.calcsize, fmt)
attempt(struct.calcsize, '=')

print('huge counts')
for fmt in ['<99999999999999999999i', '<4611686018427387904i', '<2305843009213693951Q', '<1152921504606846975Q',
            '@b1152921504606846975Q']:
    attempt(struct.calcsize, fmt)
attempt(struct.unpack, '<1073741825i', b'1234')
attempt(struct.unpack, '<4294967297x', b'1')
attempt(struct.unpack_from, '<1073741824i', b'1234')
attempt(struct.pack_into, '<1073741824i', bytearray(4), 0, 1)
for fmt in ['<1073741824i', '<4294967296s', '<1152921504606846975Q', '<100000000x']:
    try:
        struct.pack(fmt)
    except MemoryError:
        print('  MemoryError')

print('value counts')
attempt(struct.pack, '<HH', 1)
attempt(struct.pack, '<H', 1, 2)
attempt(struct.pack, '<3sx2B', b'a', 1)
buf = bytearray(b'abcd')
attempt(struct.pack_into, '<HH', buf, 0, 1)
attempt(struct.pack_into, '<HH', buf, 0, 1, 2, 3)
attempt(struct.pack_into, '<HH', buf, 0, 1, 70000)
attempt(struct.pack_into, '<Hs', buf, 0, 1, 5)
print(' ', buf)

print('offsets')
for off in [-5, 4, 3, 5, 2**40]:
    attempt(struct.pack_into, '<H', buf, off, 1)
attempt(struct.pack_into, '<0s', buf, 4, b'')
attempt(struct.pack_into, '<h', b'abcd', 0, 1)
attempt(struct.unpack_from, '<h', b'\x01\x00\x02', 2)
attempt(struct.unpack_from, '<h', b'\x01\x00\x02', -4)
attempt(struct.unpack_from, '<0s', b'\x01\x00\x02', 3)
attempt(struct.unpack_from, '<0s', b'\x01\x00\x02', 4)
attempt(struct.unpack, '<i', b'abc')
attempt(struct.unpack, '<i', b'abcde')
attempt(struct.unpack, '<h', b'\x01\x00', None)
print(' ', buf)

print('truncated records')
for fmt in ['<iq', '@bqh', '>3sHd', '@hs']:
    data = struct.pack(fmt, *[b'x' if c == 's' else 1 for c in fmt if c.isalpha()])
    refused = 0
    for n in range(len(data)):
        for f in (struct.unpack, struct.unpack_from):
            try:
                f(fmt, data[:n])
            except RuntimeError:
                refused += 1
    print(' ', fmt, len(data), refused == 2 * len(data), struct.unpack(fmt, data))

print('values out of range or of the wrong type')
for fmt, v in [('<H', 65536), ('<b', 128), ('<b', -129), ('<B', -1), ('<Q', -1), ('<q', 2**63), ('<I', 2**32),
               ('<h', 2**70), ('<i', 'x'), ('<f', 'x'), ('<3s', 5), ('<d', None)]:
    attempt(struct.pack, fmt, v)

print('differences from other implementations')
attempt(struct.pack, '3s', 'ab')
attempt(struct.pack, '<e', 1e6)
attempt(struct.pack, '<e', 65520.0)
attempt(struct.calcsize, '@b0i')


# Conversions run user code (__int__ here), which may resize the buffer being packed into:
# the record is checked against the buffer as it is after every conversion.
class Resize:
    def __init__(self, buf, how):
        self.buf = buf
        self.how = how

    def __int__(self):
        if self.how == 'shrink':
            del self.buf[:]
        else:
            self.buf.extend(bytes(4096))
        return 0x4142


print('buffers changed by conversions')
for how in ['shrink', 'grow']:
    buf = bytearray(b'........')
    attempt(struct.pack_into, '<hH', buf, 2, -1, Resize(buf, how))
    print(' ', len(buf), bytes(buf[:8]))
