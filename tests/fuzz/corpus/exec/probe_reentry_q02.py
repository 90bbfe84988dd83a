import builtins
for n in ['x', 'len', 'print', '__dict__', '__name__', '__import__', 'open']:
    try: setattr(builtins, n, 5)
    except Exception as e: print('set', n, type(e).__name__)
    try: print(n, getattr(builtins, n))
    except Exception as e: print('get', n, type(e).__name__)
    try: delattr(builtins, n)
    except Exception as e: print('del', n, type(e).__name__)
x = 1
print(len, x)
