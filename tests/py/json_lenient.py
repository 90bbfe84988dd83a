# json where this implementation differs on purpose: the lenient reader,
# its one error text, byte strings and odd keys in dumps, the readinto
# adapter, and hostile input (truncation at every length, deep nesting,
# containers that contain themselves).
import io
import json


def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
    except Exception as e:
        print(' ', type(e).__name__, e)
    else:
        print(' ', 'ok', repr(r))


print('lenient forms')
for t in ['[1 2 3]', '{"a" 1}', '{"a":1,,"b"::2}', '[1,,,2,]', '{"a": [1}}', '[1, 2}', '{1: 2, null: true}',
          '{1.5: "x"}', '01', '1.', '1e5', '-0.0', '"\\q\\\'"', '"tab\there"', '"a\x00b"', '"\\u0000"']:
    v = json.loads(t)
    print(' ', repr(t), repr(sorted(v.items(), key=repr) if isinstance(v, dict) else v))

print('syntax errors')
for t in ['{"a":1,"b"}', '{"a"}', '{[1]: 2}', '{{}: 1}', '[1],', '[1]\x00', ']', '}', '"\\ud83d"', '"\\ude00x"',
          '"\\ud83d\\u0041"', '"\\ud83dx"', '"\\ud83d\\ud83d"', '"\\u00"', '"\\', 'NaN', 'Infinity', '-Infinity',
          '1e', '1e+', '--1', '+1', '1-2', '.5', 'nulL', 'truex', '[true false]x', '\x01']:
    try:
        print(' ', repr(t), 'accepted', repr(json.loads(t)))
    except ValueError as e:
        print(' ', repr(t), e)
attempt(json.loads, b'"\xff"')
attempt(json.loads, 5)

print('every proper prefix of a document is refused')
doc = '{"key": [1, -2.5, "t\\u00e9xt", {"n": null, "b": [true, false]}], "e": "\\ud83d\\ude00"}'
refused = 0
for n in range(len(doc)):
    try:
        json.loads(doc[:n])
    except ValueError:
        refused += 1
print(' ', len(doc), refused, json.loads(doc)['e'] == '\U0001f600')

print('deep nesting')
# Deeper than the machine stack allows a recursive reader on the board.
attempt(json.loads, '[' * 100)
print(' ', len(json.loads('[' * 3000 + ']' * 3000)), json.loads('{"a":' * 1000 + '1' + '}' * 1000) is not None)
loop = [1]
loop.append(loop)
attempt(json.dumps, loop)
d = {}
d['d'] = d
attempt(json.dumps, d)

print('dumps of bytes, control characters and floats')
for v in [b'ab"c', b'\x80\xff', b'\x00\x1f\x7f', '\x08\x0c\x7f', 'é\u20ac\U0001f600', 0.1, 1e20, -2.5e-8, float('inf')]:
    text = json.dumps(v)
    print(' ', text)
print(' ', json.loads(json.dumps(b'\x80\xff')) == '\x80\xff')

print('keys that are not strings')
for k in [None, True, False, 7, -2**40, 1.5, (1, 'a"b'), b'bk']:
    text = json.dumps({k: 0})
    print(' ', text, json.loads(text))
attempt(json.dumps, {(1, object()): 0})

print('values without a JSON form')
attempt(json.dumps, {1, 2})
attempt(json.dumps, [bytearray(b'x')])
attempt(json.dumps, object())

print('separators')
attempt(json.dumps, [1, 2], separators=(',',))
attempt(json.dumps, [1, 2], separators=(1, 2))
attempt(json.dumps, [1, 2], separators='ab')
attempt(json.dumps, {'a': [1, 2]}, separators=(' , ', ' : '))

print('streams')
b = io.BytesIO()
json.dump({'k': [1, 2]}, b, separators=(',', ':'))
print(' ', b.getvalue())
attempt(json.dump, 1, 5)
attempt(json.dump, 1, io.BytesIO(b'x'), separators=None)
s = io.StringIO('{"a": [1, 2]} [3]"x"4 5')
print(' ', [json.load(s) for _ in range(3)], repr(s.read()))
attempt(json.load, 5)
attempt(json.load, io.StringIO('[1, 2'))


class Chunks:
    # readinto hands out a few bytes at a time; `misbehave` tries to give
    # more than the buffer holds, or shrinks it first.
    def __init__(self, data, step, misbehave=None):
        self.data = data
        self.step = step
        self.misbehave = misbehave

    def readinto(self, buf):
        if self.misbehave == 'none':
            return None
        n = min(len(buf), self.step, len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        if self.misbehave == 'shrink':
            del buf[n:]
        if self.misbehave == 'overstate' and n:
            return 1000
        return n


print('objects with readinto')
for step in [1, 7, 64]:
    print(' ', json.load(Chunks(b'{"key": [1, 2, {"x": null}], "k2": "value"}', step)) ==
          {'key': [1, 2, {'x': None}], 'k2': 'value'})
attempt(json.load, Chunks(b'[1]', 1, 'none'))
attempt(json.load, Chunks(b'[10, 20, 30]', 4, 'shrink'))
attempt(json.load, Chunks(b'[1, 2]', 2, 'overstate'))
