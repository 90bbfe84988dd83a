# Class behaviour particular to this interpreter: the depth-first lookup
# order, the read-only instance __dict__, the native part built after
# __init__, and special methods added to a class after it was subclassed.
class A:
    who = "A"

    def f(self):
        return "A.f"


class B(A):
    pass


class E(A):
    who = "E"

    def f(self):
        return "E.f"


class D(B, E):
    pass


# Depth-first, left to right: A (through B) comes before E.
print(D.who, D().who, D().f())


class Pt:
    def __init__(self):
        self.a = 1


p = Pt()
for key in ["a", "b"]:
    try:
        p.__dict__[key] = 3
    except TypeError:
        print("TypeError: the copy is read-only")
p.__dict__.update({"a": 4}) if False else None
print(p.a, hasattr(p, "b"), p.__dict__)


# The native part is built from the constructor's arguments when __init__
# did not build it.
class NoSuper(list):
    def __init__(self, items):
        self.note = "made"


ns = NoSuper([7, 8])
print(list(ns), ns.note, len(ns))


# Using the native part inside __init__ before it exists.
class Early(list):
    def __init__(self):
        self.append(1)


try:
    Early()
except NotImplementedError as e:
    print("NotImplementedError", e)


# A class whose __init__ builds the native part through super() with other
# arguments than the constructor's.
class Fixed(list):
    def __init__(self, n):
        super().__init__(range(n))


print(list(Fixed(3)))


# Special accessors cannot be added to a class that already has subclasses.
class Parent:
    pass


class Kid(Parent):
    pass


try:
    Parent.p = property(lambda self: 1)
except AttributeError as e:
    print("AttributeError", e)
Parent.plain = 5
print(Kid.plain)


# Printing of super objects and of types.
class S(A):
    def show(self):
        return super()


print(repr(S().show()).split(", <")[0], S, type)


# Types without a constructor cannot be called.
try:
    type(None)()
except TypeError as e:
    print("TypeError", e)
