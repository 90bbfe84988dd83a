# Complex numbers with operands that have no complex value: an error or a
# plain comparison result, from either side.
operands = ["abc", b"xy", None, [1], (2,), {3: 4}, range(2), object()]
ops = [
    ("+", lambda a, b: a + b),
    ("-", lambda a, b: a - b),
    ("*", lambda a, b: a * b),
    ("/", lambda a, b: a / b),
    ("**", lambda a, b: a ** b),
    ("==", lambda a, b: a == b),
    ("!=", lambda a, b: a != b),
]
for other in operands:
    for name, op in ops:
        for a, b in ((1j, other), (other, 2 + 1j)):
            try:
                print(name, op(a, b))
            except TypeError:
                print(name, "TypeError")
x = 1j
for other in ("s", None):
    try:
        x += other
    except TypeError:
        print("+= TypeError")
print(x)
