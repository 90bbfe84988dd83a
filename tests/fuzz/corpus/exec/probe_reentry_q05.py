def f(a, b=2, *c, d=3, **e): return a
for n in ['__name__', '__defaults__', '__kwdefaults__', '__code__', '__closure__', '__globals__', '__dict__', '__qualname__', '__module__', 'x']:
    try: setattr(f, n, 5)
    except Exception as e: print(n, type(e).__name__)
    try: print(n, getattr(f, n))
    except Exception as e: print('get', n, type(e).__name__)
print(f(1))
