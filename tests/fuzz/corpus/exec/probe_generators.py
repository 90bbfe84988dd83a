def leaf():
    yield 1
    yield 2
def chain(n):
    if n == 0:
        return (yield from leaf())
    return (yield from chain(n - 1))
for depth in [10, 100, 300, 1000, 5000]:
    try:
        print(depth, list(chain(depth)))
    except (RuntimeError, MemoryError) as e:
        print(depth, type(e).__name__)
g = chain(50)
next(g)
try: g.throw(ValueError)
except ValueError: print('thrown through')
g = chain(50); next(g); g.close(); print('closed')
def sender():
    x = yield
    while True:
        x = yield x * 2
def deleg():
    yield from sender()
d = deleg(); next(d); print(d.send(3), d.send(4))
try: d.throw(StopIteration)
except RuntimeError as e: print('rt', e)
except StopIteration: print('stop')
gens = [(i for i in range(3)) for _ in range(200)]
print(sum(next(g) for g in gens))
def fin():
    try:
        yield 1
    finally:
        print('fin ran')
for i in range(3):
    f = fin(); next(f); del f
import sys
class W:
    def __iter__(s): return s
    def __next__(s): raise ValueError('in next')
def yw():
    yield from W()
try: list(yw())
except ValueError as e: print(e)
def ret():
    return 5
    yield
try: next(ret())
except StopIteration as e: print('value', e.value)
def gi():
    yield gi_obj.gi_running if hasattr(gi_obj, 'gi_running') else 0
gi_obj = gi(); print(list(gi_obj))
