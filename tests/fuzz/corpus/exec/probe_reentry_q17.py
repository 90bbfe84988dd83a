class A(Exception):
    def __init__(self): pass
try: raise A
except A as e: print(repr(e), e.args, str(e))
class B(BaseException):
    def __new__(cls, *a): return object.__new__(cls)
try: raise B(1)
except BaseException as e: print(type(e).__name__)
class C(ValueError, KeyError): pass
try: raise C('x')
except KeyError as e: print(repr(e))
class D(list, Exception): pass
try: raise D()
except Exception as e: print(type(e).__name__)
class E(Exception):
    args = 5
try: raise E(1)
except Exception as e: print(type(e).__name__, str(e))
e = ValueError(1, 2)
e.args = (3,)
print(e)
e.__traceback__ = None if hasattr(e, '__traceback__') else None
try: e.with_traceback(None)
except Exception as ex: print(type(ex).__name__)
try: raise ValueError from ValueError
except ValueError as ex: print(repr(ex.__cause__))
try: raise StopIteration
except StopIteration as ex: print(ex.value)
