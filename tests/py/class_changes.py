# Methods, special methods and properties looked up again and again on the
# same classes, with a change made right between two uses and nothing
# between them that gives any map a new key: each change shows at once.
class A:
    def m(self):
        return "A.m"

    def __add__(self, other):
        return "A.__add__"

    def __len__(self):
        return 1

    def __call__(self):
        return "A.__call__"

    def __getitem__(self, i):
        return ("A.__getitem__", i)

    @property
    def p(self):
        return "A.p"

    @classmethod
    def cm(cls):
        return ("A.cm", cls.__name__)


class B(A):
    pass


b = B()
uses = {
    "m": lambda: getattr(b, "m", lambda: "no m")(),
    "+": lambda: b + b,
    "len": lambda: len(b),
    "call": lambda: b(),
    "[]": lambda: b[0],
    "p": lambda: getattr(b, "p", "no p"),
    "cm": lambda: B.cm(),
}
for _ in range(3):
    for name in uses:
        uses[name]()


def around(name, change):
    before = uses[name]()
    change()
    return before, uses[name]()


print(around("m", lambda: setattr(A, "m", lambda self: "new m")))
print(around("+", lambda: setattr(A, "__add__", lambda self, other: "new +")))
print(around("len", lambda: setattr(A, "__len__", lambda self: 2)))
print(around("call", lambda: setattr(A, "__call__", lambda self: "new call")))
print(around("[]", lambda: setattr(A, "__getitem__", lambda self, i: ("new []", i))))
print(around("p", lambda: setattr(A, "p", property(lambda self: "new p"))))
print(around("cm", lambda: setattr(A, "cm", classmethod(lambda cls: ("new cm", cls.__name__)))))
print(around("m", lambda: delattr(A, "m")))
print(around("p", lambda: delattr(A, "p")))
print(around("m", lambda: setattr(A, "m", staticmethod(lambda: "static m"))))
# The name moves to a class nearer the instance: a new key.
print(around("m", lambda: setattr(B, "m", lambda self: "B.m")))
print(around("m", lambda: setattr(b, "m", lambda: "instance m")))
