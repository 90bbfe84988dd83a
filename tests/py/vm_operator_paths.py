# The interpreter answers common operators on small ints and floats itself;
# its answers, and the errors it leaves to the generic path, must be those of
# the runtime. Values are exact in single precision.
big = 2**30 - 1
cases = [
    ("1 << 29", lambda: 1 << 29),
    ("1 << 30", lambda: 1 << 30),
    ("-1 << 30", lambda: -1 << 30),
    ("3 << 31", lambda: 3 << 31),
    ("big + big", lambda: big + big),
    ("-big - big - 2", lambda: -big - big - 2),
    ("big * 4", lambda: big * 4),
    ("1 >> 100", lambda: 1 >> 100),
    ("-1 >> 100", lambda: -1 >> 100),
    ("-9 >> 1", lambda: -9 >> 1),
    ("7 // -2", lambda: 7 // -2),
    ("-7 % 2", lambda: -7 % 2),
    ("7 / 2", lambda: 7 / 2),
    ("-6 / 4", lambda: -6 / 4),
    ("1.5 + 2", lambda: 1.5 + 2),
    ("2 - 0.25", lambda: 2 - 0.25),
    ("3 * 0.5", lambda: 3 * 0.5),
    ("3 / 0.5", lambda: 3 / 0.5),
    ("0.5 < 1", lambda: 0.5 < 1),
    ("2 >= 2.0", lambda: 2 >= 2.0),
    ("2 == 2.0", lambda: 2 == 2.0),
    ("2.5 != 2", lambda: 2.5 != 2),
    ("inf - inf", lambda: float("inf") - float("inf")),
    ("0.0 * inf", lambda: 0.0 * float("inf")),
    ("-inf * -1", lambda: float("-inf") * -1),
    ("1.5 ** 2", lambda: 1.5 ** 2),
    ("1 << -1", lambda: 1 << -1),
    ("1 >> -1", lambda: 1 >> -1),
    ("1 / 0", lambda: 1 / 0),
    ("1.0 / 0", lambda: 1.0 / 0),
    ("1 / 0.0", lambda: 1 / 0.0),
    ("5 // 0", lambda: 5 // 0),
    ("5 % 0", lambda: 5 % 0),
    ("1 + 'a'", lambda: 1 + "a"),
    ("1.0 < 'a'", lambda: 1.0 < "a"),
]
for text, f in cases:
    try:
        print(text, "=", repr(f()))
    except Exception as e:
        print(text, "raises", type(e).__name__)

# In-place forms and a NaN compared.
x = 5
x <<= 2
x >>= 1
x -= 0.5
x *= 2
print(x)
nan = float("inf") - float("inf")
print(nan == nan, nan != nan, nan < 1.0, [nan][0] is nan)
