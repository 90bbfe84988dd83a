# Inheritance, overriding, super() forms, classmethods and staticmethods.
class Animal:
    kind = "animal"

    def __init__(self, name):
        self.name = name

    def speak(self):
        return self.name + " makes a sound"

    @classmethod
    def create(cls, name):
        return cls(name)

    @staticmethod
    def legs():
        return 4


class Dog(Animal):
    kind = "dog"

    def __init__(self, name, trick):
        super().__init__(name)
        self.trick = trick

    def speak(self):
        return super().speak() + " (woof, " + self.trick + ")"

    @classmethod
    def create(cls, name):
        obj = super().create(name) if False else cls(name, "sit")
        return obj


d = Dog("Rex", "roll")
print(d.speak(), d.kind, Animal.kind, d.legs(), Dog.legs())
print(type(Dog.create("Fido")).__name__, Dog.create("Fido").trick, type(Animal.create("Cat")).__name__)

# Two-argument super and super in a class method.
class Puppy(Dog):
    def speak(self):
        return super(Dog, self).speak()

    @classmethod
    def base_kind(cls):
        return super().kind


print(Puppy("Bit", "x").speak(), Puppy.base_kind())

# super() errors.
try:
    super(1, d)
except TypeError:
    print("TypeError: first argument must be a type")
try:
    super(Dog, 5)
except TypeError:
    print("TypeError: object not an instance")

# Multiple inheritance without a diamond: left base first.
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

# A method defined in a grandparent, reached through two levels.
class G:
    def hello(self):
        return "hello from " + type(self).__name__


class P1(G): pass
class P2(P1): pass


print(P2().hello())

# Class attributes found along the chain, and shadowing at each level.
class X:
    a = 1
    b = 1


class Y(X):
    b = 2


class Z(Y):
    pass


print(Z.a, Z.b, Z().a, Z().b)

# __init_subclass__-free hook: __set_name__ on class-body values.
class Named:
    def __set_name__(self, owner, name):
        self.owner = owner.__name__
        self.name = name


class Holder:
    field = Named()


print(Holder.field.owner, Holder.field.name)


# __init_subclass__ of the nearest base runs for each new subclass.
class Registry:
    classes = []

    def __init_subclass__(cls):
        Registry.classes.append(cls.__name__)


class One(Registry):
    pass


class Two(One):
    pass


class Explicit:
    @classmethod
    def __init_subclass__(cls):
        cls.tag = "tagged " + cls.__name__


class Three(Explicit):
    pass


print(Registry.classes, Three.tag, hasattr(Explicit, "tag"))

# An inherited class method binds the class it is called on, also through a
# second base.
class Walker:
    pass


class Cat(Walker, Animal):
    pass


print(type(Cat.create("Tom")).__name__, type(Cat("Tom").create("x")).__name__, type(Dog.__bases__[0].create("y")).__name__)
