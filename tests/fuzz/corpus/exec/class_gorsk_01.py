class A:
    who = "A"

    def f(self):
        return "A.f"


p = Pt()
class Early(list):
    def __init__(self):
        self.append(1)


try:
    Early()
except NotImplementedError as e:
    print("NotImplementedError", e)


class Fixed(list):
    def __init__(self, n):
        super().__init__(range(n))


print(list(Fixed(3)))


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


class S(A):
    def show(self):
        return super()


print(repr(S().show()).split(", <")[0], S, type)


try:
    type(None)()
except TypeError as e:
    print("TypeError", e)
