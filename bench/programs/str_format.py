# Formatting text: %-formatting, str.format, f-strings, str() of integers
# and floats, and repr, as report and log lines are made. Prints the total
# length of the lines and a few of them.
NAMES = ["alpha", "beta", "gamma", "delta", "epsilon"]


def lines(n):
    total = 0
    for i in range(n):
        name = NAMES[i % 5]
        value = i * 0.125
        a = "%s:%d:%5.1f|%-6s|%x" % (name, i, value, name[:3], i)
        b = "{}-{:>8}-{:04d}-{:.2f}".format(name, i, i % 1000, value)
        c = f"{name}={i} ({value}) [{i % 7:3d}]"
        d = str(i) + str(value) + repr(name)
        total += len(a) + len(b) + len(c) + len(d)
    return total, a, b, c, d


ROUNDS = 20  # emulated target: 1
N = 10000  # emulated target: 500
grand = 0
for _ in range(ROUNDS):
    total, a, b, c, d = lines(N)
    grand += total
print(grand)
print(a)
print(b)
print(c)
print(d)
