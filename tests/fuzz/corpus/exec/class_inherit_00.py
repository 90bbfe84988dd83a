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
