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
t.celsius = 100
print(t.celsius, t.fahrenheit, Temp.celsius is not None)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
try:
    t.fahrenheit = 1
except AttributeError:
    print("AttributeError: no setter")
try:
    del t.fahrenheit
except AttributeError:
    print("AttributeError: no deleter")
