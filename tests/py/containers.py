# Building, subscripting, slicing, unpacking and iterating the containers
# from bytecode (dict output sorted or single-key, so CPython agrees).
l = [3, 1, 2]
l.append(4)
l[0] = 30
l[1:3] = [10, 20, 25]
del l[-1]
print(l, l[::2], l[-2:], len(l), l.index(20))
t = (1, 'a', None, (2, 3))
print(t[1:], t[3][1], t + (5,), t * 2 if False else t[:2] * 2)
d = {'k': 1}
d['j'] = 2
d.update(x=3)
print(sorted(d.items()), d.get('missing', 'dflt'), 'k' in d)
del d['k']
print(sorted(d))
s = {1, 2, 3} | {4}
s.discard(1)
print(sorted(s), {v % 2 for v in s} == {0, 1})
print({k: v for k, v in [('only', 1)]})
a, b = b, a = 1, 2
print(a, b)
(x, y), z = [4, 5], 6
first, *middle, last = 'abcde'
print(x, y, z, first, middle, last)
print([i * j for i in range(3) for j in range(3) if i != j])
print(list(zip('ab', range(5))), list(enumerate('xy', 1)), list(reversed([1, 2, 3])))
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
print(step(), next(it))
# dict.fromkeys is a class method; ranges compare by the numbers they yield;
# a symmetric difference toggles each distinct element once.
print(sorted(dict.fromkeys('ab', 0).items()), {}.fromkeys([1]) == {1: None})
print(range(3) == range(0, 3), range(0) == range(5, 2), range(1, 2, 5) == range(1, 3), range(1, 9, 2) == range(1, 9, 3),
      range(2) == [0, 1], hash(range(0, 4, 2)) == hash(range(0, 3, 2)))
s = {2, 5, 8}
print(sorted(s.symmetric_difference([8, 6, 7, 7])), sorted(s ^ s))
s.symmetric_difference_update(s)
print(s)
# Deleting a list item by a non-negative index, at module level and in a function.
l = [1, 2, 3, 4]
del l[0]
i = 1
del l[i]


def drop(seq, k):
    del seq[k]
    return seq


print(l, drop([5, 6, 7], 2), drop([5, 6, 7], 0))
print(b'\x00\xffa'.hex(), b'xy'.hex('-'), b'z'.hex())

# Sorting small ints, heap ints and floats together, both directions.
mixed = [(i * 7919) % 10007 - 5000 for i in range(300)] + [2**40, -2**40, 3.5, -1073741824, 1073741823, 1073741824, -0.5]
print(sorted(mixed)[:6], sorted(mixed)[-6:], sorted(mixed, reverse=True)[:4])
print(sorted(mixed) == sorted(mixed, key=lambda v: v), sorted(mixed, reverse=True) == sorted(mixed)[::-1])
ints = [(i * 37) % 101 - 50 for i in range(500)] + [1073741823, -1073741824]
print(sorted(ints)[:4], sorted(ints)[-4:], sorted(ints, reverse=True)[:4], sorted(ints, reverse=True)[-4:])
print(sorted(ints) == sorted(ints, key=lambda v: v), sorted(ints, reverse=True) == sorted(ints, key=lambda v: -v))
# Orders that make a quicksort's partitions lopsided, and lengths around the
# shortest run it partitions; the keyed sort takes the general path.
for n in [0, 1, 2, 15, 16, 17, 33, 1000]:
    shapes = [list(range(n)), list(range(n, 0, -1)), [7] * n, [i % 3 for i in range(n)],
              list(range(n // 2)) + list(range(n // 2, 0, -1)), [(i * 7919) % (n + 1) - n // 2 for i in range(n)]]
    print(n, all(sorted(v) == sorted(v, key=lambda x: x) and sorted(v, reverse=True) == sorted(v)[::-1] for v in shapes),
          [sum(i * x for i, x in enumerate(sorted(v))) for v in shapes])
# Strings, interned and made at run time, with shared prefixes, duplicates,
# the empty string and characters past ASCII; then one that is no string.
strs = ['b', 'ab', 'a', '', 'abc', 'é', 'z', 'ä', '€x', 'a' * 3] + ['k%d' % (i * 7 % 23) for i in range(40)]
print(sorted(strs), sorted(strs, reverse=True)[:5], sorted(strs) == sorted(strs, key=lambda v: v))
try:
    sorted(['a', 'b', 3])
except TypeError:
    print('TypeError')

# Interned names, strings made at run time and instances of a str subclass
# are one key when their texts agree.
class Name(str):
    pass


made = ''.join(['na', 'me'])
d = {'name': 1, 'other': 2}
print(d[made], d.get(Name('name')), Name('other') in d, made in {'name'}, Name('name') in {'name'})
print({Name('k'): 3}['k'], {made: 4}['name'], {'name': 5}.pop(Name('name')))
# Large tables built one key at a time, then thinned out, keep every key.
big = {'key%d' % n: n for n in range(3000)}
print(len(big), sum(big['key%d' % n] for n in range(0, 3000, 7)), 'key3000' in big)
for n in range(0, 3000, 2):
    del big['key%d' % n]
print(len(big), sorted(big)[:3], all(('key%d' % n in big) == (n % 2 == 1) for n in range(3000)))
elements = set()
for n in range(2000):
    elements.add(n * 7919 % 4099)
print(len(elements), sum(elements), len(set(range(500)) | set(range(250, 750))), len({n % 7 for n in range(99)}))
# Sets filled from iterables of unknown length, short and long, with repeats,
# equal elements of other kinds, a raise midway and a generator that adds to
# the set it fills.
for n in (0, 1, 11, 12, 13, 40):
    print(n, sorted(set(x % 9 for x in range(n))), sorted(set(''.join(['k', str(x % 5)]) for x in range(n))),
          len(set([1.0, 1, True, 2] * n)))


def failing():
    yield 1
    yield 2
    raise ValueError('midway')


try:
    set(failing())
except ValueError as e:
    print('raised', e)
grown = set()


def adding():
    for x in range(14):
        grown.add(x + 100)
        yield x


grown.update(adding())
print(len(grown), sorted(grown)[:3], sorted(grown)[-3:])
# Counting with keys made afresh, and a key searched again after its slot
# was emptied and taken by another key.
counts = {}
for word in 'a b a c b a d'.split() * 3:
    counts[word] = counts.get(word, 0) + 1
print(sorted(counts.items()))
table = {'x%d' % n: n for n in range(50)}
key = 'x%d' % 7
print(table.get(key), table[key])
del table['x7']
table['y%d' % 7] = -1
print(key in table, table.get(key), table.get('y%d' % 7), len(table))
