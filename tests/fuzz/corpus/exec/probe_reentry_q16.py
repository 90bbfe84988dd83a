class M(type):
    def __call__(cls, *a): return 'made'
    def __new__(mcs, name, bases, ns): return super().__new__(mcs, name, bases, ns)
class A(metaclass=M): pass
print(A())
class N(type):
    def __new__(mcs, *a): return 5
class B(metaclass=N): pass
print(B)
class O:
    def __init_subclass__(cls, **kw): raise ValueError('nope')
try:
    class P(O): pass
except ValueError as e: print(e)
class Q:
    def __new__(cls): return 5
    def __init__(self): print('never')
print(Q())
class R:
    def __init__(self): return 5
try: R()
except TypeError as e: print(e)
def ff():
    super()
try: ff()
except Exception as e: print(type(e).__name__)
class S:
    def m(self): return super().m()
try: S().m()
except AttributeError as e: print(e)
class T(int):
    def m(self): return super(int, 5).__add__(1)
try: print(T(1).m())
except Exception as e: print(type(e).__name__)
try: super(int, 'x')
except TypeError as e: print(e)
try: super(5, 5)
except TypeError as e: print(e)
