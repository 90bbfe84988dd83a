import sys
def deep(n):
    return deep(n + 1) if n < 100000 else n
try: deep(0)
except RuntimeError as e: print(e)
class R:
    def __repr__(s): return repr([s])
try: repr(R())
except RuntimeError as e: print(e)
class H:
    def __hash__(s): return hash((s,))
try: hash(H())
except RuntimeError as e: print(e)
class L:
    def __len__(s): return len(s)
try: len(L())
except RuntimeError as e: print(e)
class G:
    def __getattr__(s, n): return s.__getattribute__(n) if 0 else getattr(s, 'x' + n)
try: G().a
except RuntimeError as e: print(e)
class Lt:
    def __lt__(s, o): return s < o
try: Lt() < Lt()
except RuntimeError as e: print(e)
def gen():
    yield from gen()
try: next(gen())
except RuntimeError as e: print(e)
l = []
for i in range(10000): l = [l]
try: print(str(l)[:5])
except (RuntimeError, MemoryError) as e: print(type(e).__name__)
try: l == l[0]
except RuntimeError as e: print(type(e).__name__)
