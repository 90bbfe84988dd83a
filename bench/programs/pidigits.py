# Digits of pi by the unbounded spigot: big-integer multiply, add and divide.
def pidigits(count):
    q, r, t, k, n, l = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < count:
        if 4 * q + r - t < n * t:
            out.append(n)
            q, r, n = 10 * q, 10 * (r - n * t), (10 * (3 * q + r)) // t - 10 * n
        else:
            q, r, t, k, n, l = q * k, (2 * q + r) * l, t * l, k + 1, (q * (7 * k + 2) + r * l) // (t * l), l + 2
    return out


for _round in range(24):
    digits = pidigits(600)
for i in range(0, len(digits), 50):
    line = ''
    for d in digits[i:i + 50]:
        line += str(d)
    print(line)
