# Building strings: str() of integers at the small-int edges and past them,
# %-formatting and conversions whose text outgrows a short builder (64 bytes)
# at and around that size, and results equal to interned names.
for v in (0, 7, -7, 10, -10, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31, -2**31, 10**20):
    print(str(v), '%d|%5d|%-5d|%i|%u' % (v, v, v, v, v), '{}|{:6}'.format(v, v), repr(str(v)))
for n in (62, 63, 64, 65, 66, 127, 128, 300):
    text = 'x' * n
    made = '%s' % text
    print(n, len(made), made == text, len('<%s>' % text), len('%d%s%d' % (1, text, 2)))
    print(len('%.*s' % (n - 1, text)), len('%*s' % (n + 5, 'a')), len('%-*d' % (n, 5)))
    print(len(str(list(range(n)))), str(list(range(n)))[-12:], len('%r' % ([text],)))
    print(len('%s' % (text + '\u00e9')), ('%s' % ('\u20ac' * n))[-3:] == '\u20ac' * 3)
class S(str):
    pass
s = S(12)
print(type(s).__name__, s, S(-5) + '!', str(True), str(-0))
# Text equal to a built-in or an already interned name compares and hashes
# like the name however it was made.
for made in ('%s' % 'print', str(1) + 'x', '{}'.format('append'), ''.join(['sp', 'lit'])):
    d = {made: 1}
    print(made, made in ('print', '1x', 'append', 'split'), d.get(made.strip()), hash(made) == hash(made[:]))
