class Left:
    def who(self):
        return "left"

    def only_left(self):
        return "L"


class Right:
    def who(self):
        return "right"

    def only_right(self):
        return "R"


class Both(Left, Right):
    pass


b = Both()
print(b.who(), b.only_left(), b.only_right(), isinstance(b, Right))

class G:
    def hello(self):
        return "hello from " + type(self).__name__


class P1(G): pass
class P2(P1): pass


print(P2().hello())

class X:
    a = 1
    b = 1


class Y(X):
    b = 2


class Z(Y):
    pass


print(Z.a, Z.b, Z().a, Z().b)

class Named:
    def __set_name__(self, owner, name):
        self.owner = owner.__name__
        self.name = name


class Holder:
    field = Named()


print(Holder.field.owner, Holder.field.name)


class Registry:
    classes = []

    def __init_subclass__(cls):
        Registry.classes.append(cls.__name__)


class One(Registry):
    pass


class Two(One):
    pass
