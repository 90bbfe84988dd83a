# sys, gc and errno where the board agrees with CPython on Linux: the
# byte order, exit's arguments, an assigned sys.path, the collector's switch,
# and the error numbers both systems share.
import errno
import gc
import sys

print(sys.byteorder, type(sys.maxsize + 1), sys.version_info[0], type(sys.version), type(sys.modules))
for args in ((), (3,), ("bye",)):
    try:
        sys.exit(*args)
    except SystemExit as e:
        print(e.args)

saved = sys.path
sys.path = ["nowhere"]
print(sys.path)
sys.path = saved
print(sys.path is saved)

print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())

# The numbers the board's C library shares with Linux (seven network ones
# differ; see errno_gorsk.py).
shared = ["EPERM", "ENOENT", "EIO", "EBADF", "EAGAIN", "ENOMEM", "EACCES", "EEXIST", "ENODEV", "EISDIR",
          "EINVAL", "ENOSPC", "EROFS", "EOPNOTSUPP", "ECONNRESET", "ENOBUFS", "ECONNREFUSED"]
for name in shared:
    print(name, getattr(errno, name))

e = OSError(2, "x")
print(e.errno, e.strerror, e.filename, OSError().errno, OSError().strerror, str(OSError("m")))
