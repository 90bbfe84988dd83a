# Built-in functions on values where Gorsk and CPython agree.
print(abs(-3), abs(3), abs(-2**40), abs(-1073741824))
print(all([]), all([1, 2]), all([1, 0]), any([]), any([0, 0, 3]), any([x > 2 for x in [1, 2, 3]]))
print(bin(0), bin(5), bin(-5), hex(0), hex(255), hex(-255), oct(8), oct(-8))
print(callable(len), callable(1), callable(lambda: 0), callable(list), callable([].append))
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(0, 5))
print(chr(65), chr(233), chr(0x20ac), len(chr(0x10FFFF).encode()), chr(0x10FFFF) == '\U0010ffff')
for bad in (-1, 0x110000):
    try:
        chr(bad)
    except ValueError:
        print('chr', bad, 'ValueError')
print(ord('A'), ord('é'), ord('€'), ord(b'\xe9'), ord(b'A'))
for bad in ('ab', '', b'ab'):
    try:
        ord(bad)
    except TypeError:
        print('ord', repr(bad), 'TypeError')

# min and max: first of equal keys wins, key functions, defaults.
print(min(3, 1, 2), max(3, 1, 2), min([4, 9, 2]), max('hello'), min('b', 'a', 'c'))
print(isinstance(max(1, 1.0), int), isinstance(min(1.0, 1), float), max([1, True]), min([False, 0]))
print(min([], default=5), max((), default=None), min([7], default=5))
print(max(['aa', 'b', 'ccc', 'dd'], key=len), min(['aa', 'b', 'ccc', 'd'], key=len))
print(max(1, 3, 2, key=lambda v: -v))
try:
    min([])
except ValueError:
    print('min empty ValueError')

print(sorted([3, 1, 2]), sorted([3, 1, 2], reverse=True), sorted('bca'), sorted({3: 'x', 1: 'y'}))
print(sorted(['bb', 'a', 'ccc'], key=len), sorted([3, 1, 2], key=lambda v: -v, reverse=True))
try:
    sorted([1], len)
except TypeError:
    print('sorted positional key TypeError')
print(sum([]), sum([1, 2, 3]), sum([1, 2], 10), sum(range(101)), sum([[1], [2]], []))
# sum and tuple over plain lists and tuples: totals past the small range,
# mixed items, an __add__ that grows the list being summed (seen, as by its
# iterator), and a list subclass whose own iteration must be used.
big = 2 ** 29
print(sum([big, big, big, -big]), sum((3, big, 1.5)) == 2 ** 29 + 4.5, sum((1, 2), 0.5), sum([-big, -big, -big, 7]), sum((), 4))
class Grow:
    def __init__(self, items):
        self.items = items
    def __radd__(self, other):
        if len(self.items) < 6:
            self.items.append(1)
        return other + 10
grown = [1]
grown.append(Grow(grown))
print(sum(grown), grown[2:])
class Odd(list):
    def __iter__(self):
        return iter([0])
print(tuple([1, 'a', None]), tuple([]), tuple(Odd([1, 2])), sum(Odd([5, 6])), tuple(grown[:1]))

# round: integers with negative digits tie to even; floats tie to even.
print(round(25, -1), round(35, -1), round(-25, -1), round(15, -1), round(14, -1), round(16, -1))
print(round(7, 2), round(7), round(123456, -3), round(-150, -2), round(250, -2), round(2**40 + 5, -1))
print(round(2.5), round(3.5), round(-2.5), round(0.4), isinstance(round(2.5), int))
print(round(2.5, 0) == 2.0, round(1.5, 0) == 2.0, round(0.375, 2) == 0.38, isinstance(round(1.5, 0), float))

print(pow(2, 10), pow(2, -1) == 0.5, pow(-2, 3), pow(3, 0))
print(len([1, 2]), len('héllo'), len(b'ab'), len({1: 2}), len(range(10)), len(()))
print(repr('a\nb'), repr([1, 'x']), repr(None), repr(b'\x00'))
print(hash(5) == hash(5), hash('abc') == hash('abc'), hash((1, 2)) == hash((1, 2)))

# getattr and hasattr (setattr and delattr need classes: see builtins_classes).
print(getattr([], 'nope', 'dflt'), hasattr([], 'append'), hasattr(1, 'nope'), getattr(3, 'real', 0) in (3, 0))
try:
    getattr([], 'nope')
except AttributeError:
    print('getattr AttributeError')
m = getattr([5, 6], 'index')
print(m(6))
print(isinstance(1, int), isinstance([], object), isinstance('a', (int, str)), isinstance(1, (str, list)))
print(issubclass(int, int), issubclass(int, (str, object)), issubclass(list, str))

# Iteration builtins.
it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print('StopIteration')
print(list(enumerate('abc')), list(enumerate('ab', 5)), list(enumerate(iterable='ab', start=-1)))
# The count runs on past the machine word, from any int start.
for start in (2**30 - 2, 2**31 - 2, -2**31 - 1, 2**64, True):
    print(list(enumerate('abc', start)))
print(list(zip()), list(zip([1, 2, 3], 'ab')), list(zip([1], [2], [3])))
print(list(map(abs, [-1, 2, -3])), list(map(lambda a, b: a + b, [1, 2, 3], [10, 20])))
print(list(filter(None, [0, 1, '', 'a', [], [0]])), list(filter(lambda v: v % 2, range(7))))
print(list(reversed([1, 2, 3])), list(reversed('abc')), list(reversed(range(4))), list(reversed(())))

g = {'x': 1}
print(globals() is globals(), isinstance(globals(), dict), globals()['g'] is g)
print(id(g) == id(g), id(g) != id([]))
print(1, 2, sep='', end='')
print()
print('a', 'b', sep='--', end='!\n')
print()
print(*[1, 2, 3])
print('x', end='')
print('y', sep='z')

# eval, exec and compile with their scopes.
x = 3
print(eval('1 + 2'), eval('x'), eval('x', {'x': 1}), eval('x * 2', {'x': 4}, {'x': 5}))
g = {'x': 1}
d = {}
exec('y = x + 1', g, d)
print(d, 'y' in g)
exec('z = 7', g)
print(g['z'], 'z' in globals())
exec(compile('w = x * 10', 'thing', 'exec'), None, d)
print(d['w'])
print(eval(compile('x + 100', 'f', 'eval'), {'x': 1}), eval(b'x'))
exec(compile('print(42)', 's', 'single'))
exec('def f(a):\n    return a * x\nr = f(2)', g)
print(g['r'])
try:
    eval('1 +')
except SyntaxError:
    print('SyntaxError')
try:
    exec('raise KeyError(1)', {})
except KeyError:
    print('KeyError', x)
print(pow(3, 200, 7), pow(2, 10, 1000), pow(-3, 5, 7), pow(2**70, 3, 10**9 + 7))

# Number texts: "_" stands only between digits (or after a base prefix), one
# at a time, and a float needs a digit before its exponent and in it.
for text in ('1_000', '0x_1f', '1__0', '_1', '1_', '.', 'e5', '_', '1.5_', '1e_5', '1_e5', '1e5_', '1._5',
             '1_.5', '1e', '1e+', ' 1_2 ', '0_0', '1e1_0', '.5', '5.', '-.5e-1_0', '0x', '0b_', '1_2e1'):
    results = []
    for conv in (int, float, lambda t: int(t, 0), lambda t: int(t, 16)):
        try:
            results.append(conv(text))
        except ValueError:
            results.append('ValueError')
    print(repr(text), results)
