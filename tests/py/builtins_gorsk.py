# Built-in behaviour where Gorsk differs from CPython on purpose.
# sum adds whatever it is given, strings included.
print(sum(['a', 'b', 'c'], ''))
# min and max: empty without a default.
for f in (min, max):
    try:
        f([])
    except ValueError as e:
        print(e)
print(max([], default=5), min((), key=abs, default='none'))
# Other keywords of min and max are ignored.
print(max(1, 2, bogus=3))
# chr range checks.
for v in (-1, 0x110000):
    try:
        chr(v)
    except ValueError as e:
        print(e)
# hash of a bound method is stable while the method and self are.
l = []
print(hash(l.append) == hash(l.append))
# A keyword repeating a positional argument of a native function.
try:
    enumerate([], iterable=[])
except TypeError as e:
    print(e)
# next() at the end of an iterator.
try:
    next(iter(()))
except StopIteration as e:
    print('StopIteration', e.args)
# print writes sep only between objects and end last, and needs str or bytes.
print('a', 'b', sep=b'+', end=b'|\n')
print(end='')
print(sep='x')
try:
    print(1, end=None)
except TypeError:
    print('end None TypeError')
# dir() without an argument lists the module's names.
print('l' in dir(), 'print' in dir())
# dir() of an object finds its methods.
print('append' in dir([]), 'keys' in dir({}), 'nope' in dir([]))
# id of an immediate word is the word.
print(id(None) == id(None), id(1) != id(2))
# __repl_print__ prints a repr and skips None.
__repl_print__('x')
__repl_print__(None)
__repl_print__([1, 'a'])
# compile and the scopes of eval and exec.
try:
    compile('1', 'f', 'bogus')
except ValueError as e:
    print(e)
for bad in ([], 1):
    try:
        eval('1', bad)
    except TypeError as e:
        print('TypeError', repr(str(e)))
exec(compile('1 + 1', 's', 'single'))
exec(compile('None', 's', 'single'))
# help: the welcome text, an object's type and its methods; a "modules"
# built at run time is a str object like any other, not the module list.
help()
help([])
help('modu' + 'les')
# A call of the name OrderedDict on a dict display stores the items into what
# the call returned, one by one: with the name rebound, as item stores.
OrderedDict = list
try:
    OrderedDict({0: 'a'})
except IndexError as e:
    print('IndexError', e)
OrderedDict = dict
print(OrderedDict({'k': 1}))
del OrderedDict
