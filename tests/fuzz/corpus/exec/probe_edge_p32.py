class A:
    def __del__(s): raise ValueError
class B:
    def __getattr__(s, n): return getattr(s, n + 'x')
try: B().q
except RuntimeError as e: print(e)
