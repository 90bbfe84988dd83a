# The board's traceback module where it differs from python3's: the text is
# one str, a limit counts from the innermost entry when negative, tb may be
# given alone, and the errors.
import traceback


def inner():
    raise ValueError("inner")


def outer():
    inner()


try:
    outer()
except ValueError as e:
    err = e

lines = traceback.format_exception(err)
# The script's path as the tracebacks name it, left out of what is printed.
path = lines[0].split('"')[1]


def show(text):
    print(repr(text.replace(path, "SCRIPT")))


print(len(lines))
show(lines[0])
show(traceback.format_exception(err, limit=-2)[0])
show(traceback.format_exception(err, limit=2)[0])
# tb replaces the exception's own: None or a limit of 0 print none of it.
show(traceback.format_exception(err, tb=None)[0])
show(traceback.format_exception(err, tb=err.__traceback__, limit=0)[0])
show(traceback.format_exception(err, tb=err.__traceback__, limit=1)[0])
# Without tb a limit of 0 is no limit.
print(traceback.format_exception(err, limit=0) == lines)


def error(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except Exception as e:
        print(type(e).__name__, e)


error(traceback.format_exception, "not an exception")
error(traceback.format_exception, None, value=5)
error(traceback.print_exception, err, tb=42, limit=1)
error(traceback.format_exception, err, file=None)
error(traceback.print_exception, err, file=42)


class Loud:
    def __str__(self):
        raise OSError(5)


# A print that raises midway leaves the exception as it was.
bad = ValueError(Loud())
bad.__context__ = err
before = bad.__traceback__
error(traceback.format_exception, bad, chain=False, tb=None)
print(bad.__context__ is err, bad.__traceback__ is before)


class Sink:
    def __init__(self):
        self.parts = []

    def write(self, text):
        self.parts.append(text)


sink = Sink()
traceback.print_exception(err, file=sink, limit=-1)
print(len(sink.parts))
show(sink.parts[0])
traceback.print_exception(err, tb=None)
