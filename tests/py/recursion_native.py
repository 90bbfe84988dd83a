# Paths of the interpreter that recurse with no Python frame between their
# steps end in RuntimeError at the machine stack's depth limit, as Python
# recursion does, and the program goes on: never a crash.


def outcome(action):
    try:
        action()
        return "returned"
    except RuntimeError as e:
        return "RuntimeError: %s" % e


# A special method that is an instance of the class itself: the method's
# call is the same lookup again. __call__ makes the instances callable.
def self_method(name, use):
    cls = type("C", (), {})
    obj = cls()
    setattr(cls, name, obj)
    cls.__call__ = obj
    return outcome(lambda: use(obj))


print("__call__", self_method("__call__", lambda o: o()))
for name, use in (
    ("__eq__", lambda o: o == 1),
    ("__lt__", lambda o: o < 1),
    ("__hash__", hash),
    ("__repr__", repr),
    ("__str__", str),
    ("__bool__", bool),
    ("__len__", len),
    ("__iter__", iter),
    ("__next__", next),
    ("__getattr__", lambda o: o.missing),
    ("__setattr__", lambda o: setattr(o, "x", 1)),
    ("__getitem__", lambda o: o[0]),
    ("__contains__", lambda o: 1 in o),
    ("__add__", lambda o: o + 1),
    ("__radd__", lambda o: 1 + o),
    ("__neg__", lambda o: -o),
    ("__init__", lambda o: type(o)()),
    ("__enter__", lambda o: o.__enter__()),
):
    print(name, self_method(name, use))


# A descriptor whose __get__ is itself: looking up __get__ finds the
# descriptor again.
class Descriptor:
    pass


d = Descriptor()
Descriptor.__get__ = d
Descriptor.x = d
print("__get__", outcome(lambda: d.x))


# Nested data: nested deeper and deeper (doubling) until the operation, or
# the nesting itself, stops at the depth limit (the compiler may first meet
# a limit of its own, a RuntimeError too, where the machine stack is large).
def deepest(start, nest, use):
    x = start
    depth = 1
    while depth < 1 << 17:
        try:
            for i in range(depth):
                x = nest(x)
            use(x)
        except RuntimeError:
            return "RuntimeError"
        depth *= 2
    return "no limit reached"


for name, start, nest, use in (
    ("hash of tuples", (), lambda x: (x,), hash),
    ("== of lists", ([], []), lambda p: ([p[0]], [p[1]]), lambda p: p[0] == p[1]),
    ("repr of dicts", {}, lambda x: {1: x}, repr),
    ("frozensets", frozenset(), lambda x: frozenset([x]), hash),
    ("isinstance over tuples", int, lambda x: (x,), lambda x: isinstance(1, x)),
    ("issubclass over tuples", int, lambda x: (str, x), lambda x: issubclass(bool, x)),
    ("compiling 'if else'", "1", lambda s: "1 if 1 else " + s, eval),
):
    print(name, deepest(start, nest, use))


# A long chain of causes prints without running out of stack (on the board
# its newest part only), as the traceback of this uncaught exception.
def chain(n):
    e = None
    for i in range(n):
        try:
            raise ValueError(i) from e
        except ValueError as caught:
            e = caught
    return e


print("still running")
raise chain(400)
