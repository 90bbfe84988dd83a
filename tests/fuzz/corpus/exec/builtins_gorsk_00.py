print(sum(['a', 'b', 'c'], ''))
for f in (min, max):
    try:
        f([])
    except ValueError as e:
        print(e)
print(max([], default=5), min((), key=abs, default='none'))
print(max(1, 2, bogus=3))
for v in (-1, 0x110000):
    try:
        chr(v)
    except ValueError as e:
        print(e)
l = []
print(hash(l.append) == hash(l.append))
try:
    enumerate([], iterable=[])
except TypeError as e:
    print(e)
try:
    next(iter(()))
except StopIteration as e:
    print('StopIteration', e.args)
print('a', 'b', sep=b'+', end=b'|\n')
print(end='')
print(sep='x')
try:
    print(1, end=None)
except TypeError:
    print('end None TypeError')
print('l' in dir(), 'print' in dir())
print('append' in dir([]), 'keys' in dir({}), 'nope' in dir([]))
