# errno on the board: its numbers (the board's C library's, seven of which
# differ from Linux), errorcode, the texts of OSError reports, and the
# compiler's folding of errno.NAME.

# Folded at compile time: these run before errno is imported.
def folded():
    return errno.ENOENT, errno.ETIMEDOUT


def not_folded():
    return errno.errorcode


print(folded())
try:
    not_folded()
except NameError as e:
    print(e)

import errno

print(list(errno.errorcode.items()))
print(len(errno.errorcode), errno.errorcode[errno.ETIMEDOUT], errno.EADDRINUSE, errno.ECONNABORTED,
      errno.ENOTCONN, errno.EHOSTUNREACH, errno.EALREADY, errno.EINPROGRESS)
for name, number in sorted((name, number) for number, name in errno.errorcode.items()):
    assert getattr(errno, name) == number, name
for change in (lambda: errno.errorcode.__setitem__(1, "x"), lambda: setattr(errno, "EPERM", 3)):
    try:
        change()
    except (TypeError, AttributeError) as e:
        print(type(e).__name__)
try:
    errno.NOPE
except AttributeError as e:
    print(e)

# An OSError of exactly that type, with an error number and at most one more
# argument, prints "[Errno N] text": the message, else the name.
for number in (1, 2, 5, 9, 11, 12, 13, 17, 19, 21, 22, 28, 30, 95, 104, 112, 128, 7, 20, -1, 0):
    e = OSError(number)
    print(number, str(e), repr(e.strerror))
print(OSError(2, "/a.txt"))
print(OSError(30, "/b.txt"), OSError(7, "x"))
print(OSError(2, "a", "b"), OSError("m"), repr(str(OSError())), OSError(True), OSError(2.0))
print(TimeoutError(2), OSError("m").errno, OSError(2, "a", "b").filename, repr(OSError(2)))
