class A:
    def __eq__(s, o): return s == o
try: A() == A()
except RuntimeError as e: print(e)
class B:
    def __repr__(s): return repr(s)
try: repr(B())
except RuntimeError as e: print(e)
class C:
    def __iter__(s): return s
    def __next__(s): return next(s)
try: list(C())
except RuntimeError as e: print(e)
