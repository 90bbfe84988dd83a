x = 5
def outer():
    x = 1
    class C:
        nonlocal x
        x = 2
        def m(self): return x
    return C().m(), x
print(outer())
def cl():
    y = 1
    del y
    return lambda: y
try: cl()()
except NameError as e: print(e)
def gl():
    global zz
    del zz
try: gl()
except NameError as e: print(e)
def loc():
    print(locals())
    exec('q = 1')
    return eval('1 + 1')
print(loc())
exec('def f(): return 1\nprint(f())', {})
exec('print(a)', {'a': 5}, {'a': 6})
try: exec('print(a)', 5)
except TypeError as e: print(e)
try: eval('1', {}, 5)
except TypeError as e: print(e)
try: exec(b'print(1)')
except Exception as e: print(type(e).__name__)
try: eval(compile('1+1', 'x', 'eval'))
except Exception as e: print(type(e).__name__)
