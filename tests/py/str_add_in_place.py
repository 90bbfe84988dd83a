# `s += t` writes into spare room after a string built that way. Every string
# that shares the room keeps its own text, however the strings are used
# afterwards: as numbers, code, keys, bytes, patterns, buffers or in
# comparisons, and when they branch, alias or add themselves.
import re


def grown(text):
    """text made by adding one character at a time (from the third on, into
    spare room)."""
    out = ''
    for c in text:
        out += c
    return out


s = ''
kept = []
for i in range(300):
    s += str(i % 10)
    if i % 37 == 0:
        kept.append(s)
print(len(s), s[:12], s[-12:], [len(k) for k in kept], kept[2][-5:])

# Two additions to the same string: the first takes the room, the second
# copies; neither changes the other nor the string added to.
base = grown('abcd')
left = base + 'LEFT'
right = base + 'RIGHT'
base += 'ef'
print(base, left, right, base + base, left + left)
alias = base
base += base
print(alias, base)

# Numbers, code and patterns read a string whose next byte was overwritten.
n = grown('123')
longer = n + '45'
longer += '.5'
print(int(n), float(n), eval(n), int(longer[:5]) + 1, float(longer))
code = grown('x = 40')
more = code + '2'
env = {}
exec(code, env)
print(env['x'], more, compile(code, 'c', 'exec') is not None)
pat = grown('a+b')
wider = pat + 'c+'
print(re.match(pat, 'aab').group(0), re.match(wider, 'aabcc').group(0))

# Keys, hashes and equality with the same text made other ways.
key = grown('word')
plural = key + 's'
table = {key: 1, 'words': 2}
print(table['word'], table[plural], key == 'word', hash(key) == hash('word'), plural in table)
print(sorted({key, "word", plural, "words"}), key < plural, key.upper(), plural.split('r'))

# bytes of a string that later grows, and non-ASCII text.
text = grown('caf\u00e9')
raw = text.encode()
raw2 = bytes(text, 'utf-8')
text += '!'
print(raw, raw2, text, len(text), text.encode(), bytearray(text, 'utf-8'))
nul = grown('abc')
after = nul + '\x00z'
print(repr(nul), repr(after), len(after), nul + 'c')

# Formats that end where the next byte was overwritten.
for f in ('ab%', 'ab%5', 'ab%(', 'x{', 'x{0', 'x}', 'ab%.', 'ab%*', 'n=%d'):
    g = grown(f)
    h = g + 'd}%s'
    for make in (lambda: g % (1,), lambda: g.format(1), lambda: f'{g}'):
        try:
            print(repr(make()), end=' ')
        except (ValueError, TypeError, IndexError) as e:
            print(type(e).__name__, end=' ')
    print(h)
