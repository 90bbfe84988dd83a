# Exception reports through the traceback module, compared with python3 on
# what both print alike: the "Traceback" and "File" lines, the chain headings
# and the exception lines (python3 adds source lines, which are dropped, and
# the board ends some lines with "\r\n").
import io
import traceback


def report(text):
    for line in text.replace("\r", "").split("\n"):
        if not line.startswith(" ") or line.startswith("  File"):
            print(line)


def inner():
    raise ValueError("inner")


def middle():
    try:
        inner()
    except ValueError as e:
        raise RuntimeError("middle") from e


def outer():
    try:
        middle()
    except RuntimeError:
        raise TypeError("outer")


def caught(f):
    try:
        f()
    except Exception as e:
        return e


e = caught(outer)
report("".join(traceback.format_exception(e)))
print("-- no chain")
report("".join(traceback.format_exception(e, chain=False)))
print("-- limit 1 and -1")
report("".join(traceback.format_exception(e, limit=1)))
report("".join(traceback.format_exception(e, limit=-1)))
print("-- value given")
report("".join(traceback.format_exception(None, caught(inner), e.__traceback__)))
print("-- to a stream")
out = io.StringIO()
traceback.print_exception(e, file=out)
report(out.getvalue())
print("-- a raise suppresses its context")
def suppressed():
    try:
        inner()
    except ValueError:
        raise IndexError("k") from None
report("".join(traceback.format_exception(caught(suppressed))))
# The exception is as it was after reporting without its chain.
print(type(e.__context__).__name__, type(e.__context__.__cause__).__name__, e.__traceback__ is not None)
print("-- an exception never raised")
report("".join(traceback.format_exception(ValueError("never raised"))))
