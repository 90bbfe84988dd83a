def gen():
    yield from gen2
def gen3():
    yield from gen2
gen2 = iter([1, 2])
a = gen(); b = gen3()
print(next(a), next(b), next(a), list(b), list(a))
def dd():
    yield from dd_obj
dd_obj = dd()
try: next(dd_obj)
except Exception as e: print(type(e).__name__)
def t():
    r = yield from (x for x in range(3))
    yield r
print(list(t()))
class It:
    def __iter__(s): return s
    def __next__(s): raise StopIteration(42)
def u():
    r = yield from It()
    yield r
print(list(u()))
def w():
    yield from 5
try: list(w())
except TypeError as e: print(e)
