# msgpack: the writer's encodings byte for byte, the reader on every type
# code, ExtType, default and ext_hook, and hostile input (truncation at
# every length, lengths of 2^32 - 1, deep nesting, containers changed while
# they are written).
import io
import msgpack
from array import array
from collections import OrderedDict
from msgpack import ExtType


def packed(obj, **kwargs):
    s = io.BytesIO()
    msgpack.pack(obj, s, **kwargs)
    return s.getvalue()


def unpacked(data, **kwargs):
    return msgpack.unpack(io.BytesIO(data), **kwargs)


def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
    except Exception as e:
        print(' ', type(e).__name__, e)
    else:
        print(' ', 'ok', repr(r))


print('encodings')
for v in [0, 127, 128, 200, 255, 256, 32767, 32768, -1, -31, -32, -33, -128, -129, -32768, -32769, 2**30 - 1, -2**30,
          None, False, True, 1.5, -2.25, 0.0, float('inf'), '', 'é', 'a' * 31, b'', b'\x00\xff', bytearray(b'ba'),
          array('h', [1, -2]), memoryview(b'mv'), [], [1, [2]], (3, 'x'), {}, {'k': None}, OrderedDict([(1, 2)]),
          ExtType(5, b'A'), ExtType(1, b'ab'), ExtType(2, b'abcd'), ExtType(3, b'12345678'), ExtType(4, bytes(16)),
          ExtType(6, b'abc'), ExtType(7, b''), ExtType(127, bytearray(b'z'))]:
    print(' ', repr(v), packed(v).hex())
for n in [31, 32, 255, 256, 65535, 65536]:
    print('  str', n, packed('s' * n)[:5].hex(), 'bin', n, packed(b'b' * n)[:5].hex(),
          'ext', n, packed(ExtType(9, b'e' * n))[:6].hex())
for n in [15, 16]:
    print('  array', n, packed([0] * n)[:3].hex(), 'map', n, packed({i: 0 for i in range(n)})[:3].hex())

print('decodings')
for h in ['00', '7f', 'e0', 'ff', 'c0', 'c2', 'c3', 'c403616263', 'c5000141', 'c60000000142', 'c70205abcd', 'c8000105ff',
          'c9000000017f00', 'ca3fc00000', 'cb3ff8000000000000', 'cb3fb999999999999a', 'ccff', 'cdffff', 'ceffffffff',
          'cfffffffffffffffff', 'd080', 'd18000', 'd280000000', 'd38000000000000000', 'd40141', 'd5024142',
          'd60341424344', 'd7040000000000000001', 'd8050000000000000000000000000000000f', 'd90161', 'da0002c3a9',
          'db00000001' + '7a', 'dc000201c0', 'dd0000000100', 'de000101c3', 'df0000000101c2', '80', '81a161c0', '90',
          '9f' + '00' * 15, 'a0', 'a3e282ac', 'bf' + '61' * 31]:
    v = unpacked(bytes.fromhex(h))
    if isinstance(v, ExtType):
        v = ('ExtType', v.code, v.data)
    print(' ', h[:20], repr(v))
print(' ', unpacked(bytes.fromhex('9201929101c0'), use_list=False), unpacked(bytes.fromhex('81a16191a162'), use_list=False))
print(' ', unpacked(packed([1, (2, [3])])), unpacked(packed([1, (2, [3])]), use_list=False))

print('extension hooks and codes')
print(' ', unpacked(b'\xd4\x05A', ext_hook=lambda code, data: (code, data)))
print(' ', unpacked(b'\xd4\xffA', ext_hook=lambda code, data: (code, data)))
print(' ', unpacked(b'\xc7\x00\x80', ext_hook=lambda code, data: (code, data)))
attempt(unpacked, b'\xd4\xffA')
attempt(unpacked, b'\xc7\x01\x80x')


class Hooks:
    def hook(self, code, data):
        return ('bound', code)

    def default(self, obj):
        return repr(obj)


print(' ', unpacked(b'\xd4\x05A', ext_hook=Hooks().hook))


def tagged_hook(tag):
    return lambda code, data: (tag, code)  # a closure


print(' ', unpacked(b'\xd4\x05A', ext_hook=tagged_hook('closure')))
attempt(unpacked, b'\xd4\x05A', ext_hook=Hooks)
attempt(unpacked, b'\xd4\x05A', ext_hook=5)

print('ExtType')
e = ExtType(code=3, data=b'x')
print(' ', e.code, e.data)
e.code = 127
e.data = [1]
print(' ', e.code, e.data)
for code in [-1, 128]:
    attempt(ExtType, code, b'')
    try:
        e.code = code
    except AttributeError as ex:
        print(' ', 'AttributeError', ex)
print(' ', e.code)
attempt(packed, e)

print('default')
print(' ', unpacked(packed({1, 2}, default=lambda o: sorted(o))))
print(' ', unpacked(packed([2**40], default=Hooks().default)))
scale = 2
print(' ', unpacked(packed([2**40], default=lambda o: o >> 40 << scale)))  # a closure over scale
attempt(packed, 2**40)
attempt(packed, 2**30)
attempt(packed, object(), default=lambda o: {1})
attempt(packed, 1, default=Hooks)
attempt(packed, 1, default=5)

print('streams')
s = io.BytesIO()
for v in [1, 'two', [3], {'four': 4}]:
    msgpack.pack(v, s)
s.seek(0)
got = []
try:
    while True:
        got.append(msgpack.unpack(s))
except EOFError:
    print(' ', got, 'then EOFError')
attempt(msgpack.pack, 1, 5)
attempt(msgpack.unpack, 5)
attempt(msgpack.unpack, io.StringIO('a'))
attempt(unpacked, b'')
attempt(unpacked, b'\xc1')
attempt(unpacked, b'\xa2\xff\xfe')

print('every proper prefix of a value is refused')
data = packed([1, -200, 70000, 'text', b'bin', 1.5, None, {'k': (True, False)}, ExtType(4, b'data'),
               's' * 300, b'b' * 600])
kinds = {}
for n in range(len(data)):
    try:
        unpacked(data[:n])
        kinds['accepted'] = kinds.get('accepted', 0) + 1
    except (EOFError, ValueError) as ex:
        name = type(ex).__name__
        kinds[name] = kinds.get(name, 0) + 1
print(' ', len(data), sorted(kinds.items()))

print('lengths the data does not hold')
for h in ['dbffffffff6162', 'c6ffffffff00', 'c9ffffffff0561', 'ddffffffff', 'ddffffffff0102', 'dfffffffffc0c0c0',
          'dcffff', 'deffff01']:
    attempt(unpacked, bytes.fromhex(h))

print('deep nesting')
attempt(unpacked, b'\x91' * 20000)
attempt(unpacked, b'\x81\xc0' * 20000)
attempt(unpacked, b'\xdc\x00\x01' * 20000)
loop = [1]
loop.append(loop)
attempt(packed, loop)
d = {}
d[1] = d
attempt(packed, d)

print('containers changed while written')
victim = [1, object(), 3]
attempt(packed, victim, default=lambda o: victim.clear())
victim = {'a': object()}
attempt(packed, victim, default=lambda o: victim.update({'b': 1}))
victim = [object(), 2]


def replace_next(obj):
    victim[1] = 9
    return 0


print(' ', packed(victim, default=replace_next).hex())
