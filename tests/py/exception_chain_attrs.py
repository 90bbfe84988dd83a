# Stores into an exception's own attributes are checked the same way for
# built-in exception classes and for a program's (with or without its own
# __setattr__), and a stored cause is the one a traceback prints.
import traceback


class AppError(Exception):
    pass


class Hooked(AppError):
    def __setattr__(self, name, value):
        print("hook", name)
        object.__setattr__(self, name, value)


def attempt(what, action):
    try:
        action()
        print(what, "ok")
    except TypeError as e:
        print(what, "TypeError", e)


for cls in (ValueError, AppError, Hooked):
    e = cls("x")
    for name, value in (("__cause__", 5), ("__context__", "text"), ("__traceback__", 1),
                        ("__cause__", KeyError(1)), ("__context__", None)):
        attempt(cls.__name__ + " " + name, lambda: setattr(e, name, value))
    print(repr(e.__cause__), e.__suppress_context__, e.__context__, e.args)
# Any other name stays an ordinary attribute of a program's exception.
e = Hooked("y")
e.note = 2
print(e.note, e.__dict__)

try:
    try:
        raise KeyError("inner")
    except KeyError:
        e = AppError("outer")
        e.__cause__ = ValueError("the cause")
        raise e
except AppError as caught:
    print(repr(caught.__context__), caught.__suppress_context__)
    traceback.print_exception(caught, tb=None)
