class A(int):
    def __new__(cls, v): return super().__new__(cls, v*2)
print(A(3) + 1, A(2**40) * 2, hash(A(5)), A(1) == 2, str(A(7)))
class S(str):
    def __len__(s): return 99
print(len(S('ab')), S('ab') + 'c', S('x') * 3, repr(S('q')))
class T(tuple): pass
print(T([1,2]) + (3,), hash(T((1,))))
class Ex(Exception):
    def __str__(s): return 1
try: raise Ex()
except Ex as e:
    try: print(e)
    except TypeError as t: print('str', t)
