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
print(type(Dog.create("Fido")).__name__, Dog.create("Fido").trick, type(Animal.create("Cat")).__name__)

class Puppy(Dog):
    def speak(self):
        return super(Dog, self).speak()

    @classmethod
    def base_kind(cls):
        return super().kind


print(Puppy("Bit", "x").speak(), Puppy.base_kind())

try:
    super(1, d)
except TypeError:
    print("TypeError: first argument must be a type")
try:
    super(Dog, 5)
except TypeError:
    print("TypeError: object not an instance")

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
