class Base:
    @property
    def name(self):
        return "base"


class Child(Base):
    pass


class Rec:
    n = Typed()


class Logged:
    def __init__(self):
        self.log = []

    def __setattr__(self, name, value):
        if name != "log":
            self.log.append("set " + name)
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        self.log.append("del " + name)
        super().__delattr__(name)


lg = Logged()
lg.a = 1
lg.b = 2
del lg.a
print(lg.log, lg.b, hasattr(lg, "a"))


class Frozen:
    def __setattr__(self, name, value):
        raise AttributeError("frozen")


try:
    Frozen().z = 1
except AttributeError as e:
    print("AttributeError", e)

try:
    Rec().missing
except AttributeError:
    print("AttributeError: missing")
try:
    Rec.missing
except AttributeError:
    print("AttributeError: missing on the class")

o = Child()
setattr(o, "k", 9)
print(getattr(o, "k"), hasattr(o, "k"))
delattr(o, "k")
print(hasattr(o, "k"))
