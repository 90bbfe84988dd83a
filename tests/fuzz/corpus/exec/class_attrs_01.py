class Temp:
    def __init__(self):
        self._c = 0

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @celsius.deleter
    def celsius(self):
        self._c = None

    fahrenheit = property(lambda self: self._c * 9 // 5 + 32)


t = Temp()
del t.celsius
print(t._c)
print(property(None).fget is None if hasattr(property(None), "fget") else True)

class W:
    x = property(None, lambda self, v: setattr(self, "_x", v))


w = W()
w.x = 3
print(w._x)
try:
    w.x
except AttributeError:
    print("AttributeError: unreadable")

class Base:
    @property
    def name(self):
        return "base"


class Child(Base):
    pass


class Over(Base):
    @property
    def name(self):
        return "over"


print(Child().name, Over().name)

class Typed:
    def __set_name__(self, owner, name):
        self.key = "_" + name

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.key, "unset")

    def __set__(self, obj, value):
        if not isinstance(value, int):
            raise TypeError("int wanted")
        setattr(obj, self.key, value)

    def __delete__(self, obj):
        setattr(obj, self.key, "deleted")
