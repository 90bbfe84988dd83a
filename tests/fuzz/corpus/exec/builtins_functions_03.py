print(getattr([], 'nope', 'dflt'), hasattr([], 'append'), hasattr(1, 'nope'), getattr(3, 'real', 0) in (3, 0))
try:
    getattr([], 'nope')
except AttributeError:
    print('getattr AttributeError')
m = getattr([5, 6], 'index')
print(m(6))
print(isinstance(1, int), isinstance([], object), isinstance('a', (int, str)), isinstance(1, (str, list)))
print(issubclass(int, int), issubclass(int, (str, object)), issubclass(list, str))

it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print('StopIteration')
print(list(enumerate('abc')), list(enumerate('ab', 5)), list(enumerate(iterable='ab', start=-1)))
print(list(zip()), list(zip([1, 2, 3], 'ab')), list(zip([1], [2], [3])))
