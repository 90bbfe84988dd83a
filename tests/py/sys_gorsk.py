# The board's own sys and gorsk: version texts, the implementation record,
# the big-int maxsize, print_exception, and the built-in __main__.
import gorsk
import sys

impl = sys.implementation
print(sys.version_info, impl.name, impl._machine, impl._gkc, impl._build, sys.platform)
print(impl)
print(len(impl), impl[0] is impl.name, type(impl.version), len(impl.version), type(impl.version[3]))
# "3.4.0; Korvane X.Y.Z[-LEVEL] on DATE": the version is impl.version's.
level = "-" + impl.version[3] if impl.version[3] else ""
prefix = "3.4.0; Korvane %d.%d.%d%s on " % (impl.version[:3] + (level,))
date = sys.version[len(prefix):]
print(sys.version.startswith(prefix), len(date), date[4], date[7], date.replace("-", "").isdigit())
print({sys.version: 1}[str(sys.version)], sys.version.upper()[7:14])

# 2**31 - 1 is past the small ints; arithmetic on it leaves it unchanged.
m = sys.maxsize
print(m, m == 2**31 - 1, hash(m) == hash(2**31 - 1), m + 1, -m, m * 2, m // 2, m >> 1, m - 1, ~m)
print(hex(m), m.to_bytes(4, "little"), divmod(m, 7), m ** 2, {m: "m"}[2147483647])
m += 1
print(m, sys.maxsize)

print(gorsk.const(5), gorsk.const("x"), gorsk.const is gorsk.const)
import usys
print(usys is sys)

# print_exception: the report an uncaught exception prints.
class Sink:
    def write(self, text):
        print("write", repr(text))

sys.print_exception(ValueError("v"))
sys.print_exception(KeyError(3), Sink())
try:
    sys.print_exception(ValueError(), 5)
except OSError as e:
    print(e)
sys.print_exception(OSError(2, "/p"), Sink())

# A program's own __init__ is not a module initialisation.
def __init__():
    print("called")
import __main__
print(__main__)

for name in ("version", "path"):
    try:
        setattr(sys, name, 1) if name == "version" else delattr(sys, name)
    except AttributeError as e:
        print(e)
sys.path = []
print(sys.path)
