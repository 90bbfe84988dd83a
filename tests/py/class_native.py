# Classes deriving from native types: list, dict, Exception, int and str.
class Stack(list):
    def push(self, x):
        self.append(x)
        return self

    def peek(self):
        return self[-1]


s = Stack([1, 2])
s.push(3).push(4)
print(s.peek(), len(s), s[0], list(s), 3 in s, s.pop(), sum(s), isinstance(s, list), type(s).__name__)
print(sorted(Stack([3, 1, 2])), [x * 2 for x in s], bool(Stack()), s + [9])


class Defaults(dict):
    def __init__(self, default):
        super().__init__()
        self.default = default

    def get_or(self, k):
        return self[k] if k in self else self.default


dd = Defaults(0)
dd["a"] = 5
print(dd.get_or("a"), dd.get_or("b"), len(dd), list(dd.keys()), dd.default)


# Overriding a native special method, keeping the rest.
class Upper(list):
    def __getitem__(self, i):
        return list.__getitem__(self, i) * 10 if False else 100


u = Upper([1, 2])
print(u[0], len(u))


# User exceptions: raising, catching by base, arguments and attributes.
class AppError(Exception):
    pass


class DetailError(AppError):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code


for exc in [AppError("plain"), DetailError(7, "detailed")]:
    try:
        raise exc
    except AppError as e:
        print(type(e).__name__, e.args, str(e), getattr(e, "code", None), isinstance(e, Exception))
try:
    try:
        raise DetailError(1, "inner")
    except DetailError as e:
        raise ValueError("outer") from e
except ValueError as e:
    print("cause", type(e.__cause__).__name__, e.__cause__.code)


class MyKey(KeyError):
    pass


try:
    {}["x"]
except KeyError:
    pass
try:
    raise MyKey("k")
except LookupError as e:
    print("LookupError caught", type(e).__name__)


# Two different native bases cannot be combined.
try:
    class Both(list, dict):
        pass
except TypeError as e:
    print("TypeError", e)


# A native method fetched from the native class accepts an instance of a
# subclass and works on its native part.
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

# An instance of a dict subclass is a mapping to dict() and update(), not an
# iterable of pairs.
copied = dict(cnt)
merged = {"c": 3}
merged.update(cnt)
print(sorted(copied.items()), sorted(merged.items()), sorted(dict(Counted()).items()))
