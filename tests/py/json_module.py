# json where it agrees with CPython: dumps of ASCII data with both kinds of
# separators, loads of standard JSON with every escape, streams both ways,
# and round trips. (Dicts of several keys are compared, not printed: their
# order follows the string hash.)
import io
import json

values = [None, True, False, 0, -1, 7, 2**40, -2**70, 1.5, -0.25, 1500.0, '', 'abc', 'q"uo\\te\n\r\t',
          [], [1, [2, [3, []]]], (1, 'a'), {}, {'k': [1, None]}, {1: [True, None]}, [{'a': {'b': ['c']}}]]
for v in values:
    print(json.dumps(v), json.dumps(v, separators=(',', ':')), json.dumps(v, separators=[';', '=']))
# Escapes after a long plain run, control bytes, long texts, and separators
# longer than a few bytes.
long_values = ['p' * 70 + '"\x01\x1f', 'w' * 300, ['x' * 40, ('t', ['u' * 9, None]), {'k' * 33: 'v' * 50}]]
for v in long_values:
    print(json.dumps(v), json.dumps(v, separators=(' ,,,,,,,, ', ' :::::::::: ')))

texts = ['null', ' true ', 'false', '0', '-0', '-12', '1.5e3', '2.5E-2', '-1.25', '123456789012345678901234567890',
         '""', '"\\"\\\\\\/\\b\\f\\n\\r\\t"', '"\\u00e9\\u00E9"', '"\\u20ac"', '"\\ud83d\\ude00"', '"é€😀"',
         '[]', '[1, [2, [3]], "x"]', '\t\r\n[ 1 , 2 ]\n', '{}', '{"a": {"b": [1, 2, {"c": null}]}}']
for t in texts:
    v = json.loads(t)
    print(repr(t), repr(v), type(v).__name__, json.loads(t.encode()) == v)

d = {'one': 1, 'two': [2, 2], 'three': {'x': None, 'y': 'z'}, 'four': 4.5}
print(json.loads(json.dumps(d)) == d, json.loads(json.dumps(d, separators=(',', ':'))) == d)
print(sorted(json.loads('{"b": 2, "a": 1, "c": [3]}').items()))
for v in values + [d, 'é€😀', ['€', {'ü': 'ß'}]]:
    if json.loads(json.dumps(v)) != (list(v) if isinstance(v, tuple) else v) and v != {1: [True, None]}:
        print('round trip differs', repr(v))

# Streams: dump writes to a text stream, load reads one value.
s = io.StringIO()
json.dump([1, {'a': 'b'}], s)
json.dump('x', s, separators=(',', ':'))
print(repr(s.getvalue()))
print(json.load(io.StringIO('[1, 2, {"a": [true]}]')), json.load(io.BytesIO(b'{"z": "\\u00e9"}')))

# Errors both refuse.
for t in ['', ' ', '[', '[1] x', '{[1]: 2}', '"abc', 'tru', 'nul', 'True', '[1]]', '"\\uZZZZ"', '-', '1.2.3',
          '"\\u12"']:
    try:
        json.loads(t)
        print(repr(t), 'accepted')
    except ValueError:
        print(repr(t), 'ValueError')

# The same document read from a str, bytes and streams: ints at the edge of
# nine digits, strings with and without escapes, containers closing together,
# a repeated key.
doc = ('[{"n": [999999999, 1000000000, -999999999, -1000000000, 9999999999, -9999999999, 0, -0, 7, 12345678901234567890, 2.5],'
       ' "s": ["plain", "es\\"c", "", "\\u00e9t\\u00e9", "\u00e9\u20ac", "tab\\t"], "d": {"k": 1, "k": 2, "j": [3]}},'
       ' [[[]], {}, [{}]], -7]')
for source in [doc, doc.encode(), io.StringIO(doc), io.BytesIO(doc.encode())]:
    v = json.loads(source) if isinstance(source, (str, bytes)) else json.load(source)
    print(v[0]['n'], v[0]['s'], sorted(v[0]['d'].items()), v[1:], len(v))
