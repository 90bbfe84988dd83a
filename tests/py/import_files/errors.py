# The import errors and the messages and reprs of modules, built-in modules
# and the builtins override.
import sys

sys.path.append(sys.path[0] + "/lib")


def attempt(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e.args)


def do_import(name):
    exec("import " + name)


attempt(lambda: do_import("not_anywhere"))
attempt(lambda: do_import("pkg.not_anywhere"))
attempt(lambda: do_import("plain.not_a_package"))
attempt(lambda: exec("from . import x"))
attempt(lambda: exec("from pkg.helper import NAME, missing"))
attempt(lambda: __import__("plain", None, None, None, -1))
attempt(lambda: __import__("x", 5, None, None, 1))
attempt(lambda: __import__(""))
attempt(lambda: __import__("a" * 100))
attempt(lambda: __import__("plain.", None, None, None, 0))
# A bad compiled file raises and leaves nothing in sys.modules.
attempt(lambda: do_import("old_format"))
print("old_format" in sys.modules)

import usys

print(usys is sys, sys, repr(usys))
import builtins

print(builtins)
real_len = len
builtins.len = lambda x: "overridden"
print(len([1, 2]))
del builtins.len
print(len([1, 2]), len is real_len)
attempt(lambda: exec("del builtins.len"))
print("sys" in sys.modules, type(sys.modules))
# With an empty sys.path loaded modules are not reused and nothing is found.
import plain
saved = sys.path
sys.path = []
attempt(lambda: do_import("plain"))
sys.path = saved
import plain as plain_again
print(plain_again is plain)
# import * copies what the module's __dict__ holds, which a program can
# replace by anything: only a dict (or a dict subclass's dict) is taken.
class Fake:
    pass


class Namespace(dict):
    pass


fake = Fake()
sys.modules["fake"] = fake
for value in (5, [("x", 1)], Namespace(from_subclass=3), {"visible": 1, "_hidden": 2}):
    fake.__dict__ = value
    try:
        from fake import *
        print("copied", sorted(k for k in globals() if k in ("visible", "_hidden", "from_subclass")))
    except TypeError as e:
        print("TypeError", e.args)
