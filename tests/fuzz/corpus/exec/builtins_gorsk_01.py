print(id(None) == id(None), id(1) != id(2))
__repl_print__('x')
__repl_print__(None)
__repl_print__([1, 'a'])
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
help()
help([])
help('modu' + 'les')
