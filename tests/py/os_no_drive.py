# os where no drive is mounted (the host runner, the emulated-target image):
# the current directory is the root, the root an empty directory that
# exists, every other path on no volume; settings are absent.
import os


def errno(f, *args):
    try:
        f(*args)
        return "ok"
    except OSError as e:
        return e.errno
    except Exception as e:
        return type(e).__name__ + ": " + str(e)


print(os.getcwd(), os.sep, os.listdir(), os.listdir("/"), os.listdir("/a/../.."))
print(os.stat("/"), os.stat("."), os.statvfs("/"))
os.chdir("/")
os.chdir("x/..")
print(os.getcwd())
print([errno(f, *a) for f, a in (
    (os.mkdir, ("/",)), (os.mkdir, ("//",)), (os.rmdir, ("/",)), (os.remove, ("/",)), (os.unlink, ("/",)),
    (os.utime, ("/", (0, 0))), (os.rename, ("/", "/x")))])
print([errno(f, *a) for f, a in (
    (os.chdir, ("lib",)), (os.listdir, ("/lib",)), (os.mkdir, ("/lib",)), (os.remove, ("a.txt",)),
    (os.rmdir, ("/lib/",)), (os.stat, ("code.py",)), (os.statvfs, ("/sd",)), (os.utime, ("x", (0, 0))),
    (os.rename, ("a", "b")))])
print(errno(os.stat, "/\0x"), errno(os.urandom, -1), errno(os.stat, 5))
print(os.getenv("KORVANE_PYSTACK_SIZE"), os.getenv("KEY", 7), os.getenv(key="KEY", default="d"), os.sync())
print(os.unlink is os.remove, sorted(k for k in dir(os) if not k.startswith("_")))
uname = os.uname()
print(uname.sysname, uname.nodename, uname.machine, uname.version.startswith(uname.release + " on "))
