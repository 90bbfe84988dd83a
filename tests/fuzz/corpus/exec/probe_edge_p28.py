class M(type): pass
class A(metaclass=M): pass
class B(A, list): pass
b=B([1]); b.append(2); print(b, type(b), B.__mro__ if hasattr(B, '__mro__') else B.__bases__)
class C(dict, list): pass
