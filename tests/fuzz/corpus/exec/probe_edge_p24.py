def g():
    yield next(gen)
gen = g()
try: next(gen)
except ValueError as e: print(e)
def h():
    yield from hh
hh = h()
try: next(hh)
except (ValueError, RuntimeError) as e: print(e)
