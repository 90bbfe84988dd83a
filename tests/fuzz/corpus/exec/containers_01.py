d = {'k': 1}
s = {1, 2, 3} | {4}
a, b = b, a = 1, 2
print(sum(range(101)), min(4, 2, 8), max([1, 9, 3]), sorted('hello'))
text = 'Hello, World'
print(text.lower(), text.split(', '), '-'.join(['a', 'b']), text[7:], text[-5:], text.find('W'))
print('%d %s %r' % (5, 'x', 'y'), '{}-{:>4}'.format(1, 'ab'), f'{text!r:.5}' if False else 'nofstr')
print(b'abc'[1], b'ab' + b'cd', bytes([65, 66]), list(b'hi'))
for bad in [lambda: [][0], lambda: {}['x'], lambda: (1, 2)[5], lambda: int('z')]:
    try:
        bad()
    except (IndexError, KeyError, ValueError) as e:
        print(e.__class__.__name__)
for seq, n in [([1, 2, 3], 2), ((1,), 2)]:
    try:
        p, q = seq
    except ValueError:
        print('ValueError', n)
it = iter([7, 8])
step = it.__next__
