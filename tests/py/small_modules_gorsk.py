# The small modules the board adds: rainbowio, locale, __future__, codeop,
# warnings (printed on the console, under one global filter) and atexit's
# refusal of what cannot be called.
from __future__ import annotations
import __future__
import atexit
import codeop
import locale
import rainbowio
import warnings


def error(f, *args):
    try:
        f(*args)
    except Exception as e:
        print(type(e).__name__, e)


print(__future__.annotations, locale.getlocale())

# The wheel: red, green and blue at 0, 85 and 170, ramps between them, and
# any number taken modulo 256 (floored, so negative ones wrap too).
for n in (0, 85, 170, 255, 256, 42, 42.5, 127.9, 212, -1, -85, 1e30, 3 * 256 + 85, True):
    print(n, "%06x" % rainbowio.colorwheel(n))
error(rainbowio.colorwheel, float("nan"))
error(rainbowio.colorwheel, float("-inf"))
error(rainbowio.colorwheel, "red")

# Interactive input: more lines wanted gives None, the rest is compiled as
# compile() compiles it.
for source in ("if x:", "(1,", "'''open", "x = 1 \\", "for i in y:\n    pass", "1 + 1"):
    code = codeop.compile_command(source)
    print(repr(source), code if code is None else type(code).__name__)
print(eval(codeop.compile_command("6 * 7", "<mine>", "eval")))
error(codeop.compile_command, "1 +")
error(codeop.compile_command, "")
error(codeop.compile_command, b"1")
error(codeop.compile_command, "1", "<x>", "bad mode")


class Careful(Warning):
    pass


warnings.warn("careful")
warnings.warn("mine", Careful)
warnings.warn(category=FutureWarning, message=42)
error(warnings.warn, "x", ValueError)
error(warnings.warn, "x", 5)
error(warnings.simplefilter, "default")
error(warnings.simplefilter, 1)
warnings.simplefilter("error")
error(warnings.warn, "careful")
error(warnings.warn, "mine", Careful)
warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.simplefilter("always")
warnings.warn("shown again")

error(atexit.register, 5)
error(atexit.register)
