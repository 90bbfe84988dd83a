class MyKey(KeyError):
    pass


try:
    raise MyKey("k")
except LookupError as e:
    print("LookupError caught", type(e).__name__)


try:
    class Both(list, dict):
        pass
except TypeError as e:
    print("TypeError", e)


class Tens(list):
    def add(self, x):
        list.append(self, x * 10)
        return list.index(self, x * 10)


class Counted(dict):
    def total(self):
        return sum(dict.values(self))


tens = Tens([1, 2])
cnt = Counted(a=1, b=2)
print(tens.add(3), list(tens), cnt.total(), dict.get(cnt, "a"))
try:
    list.append(5, 1)
except TypeError:
    print("TypeError: not a list")
