# Big integers: a seeded stream of operations, printed for comparison.
seed = 12345


def rand(bits):
    global seed
    value = 0
    for _ in range((bits + 29) // 30):
        seed = (seed * 1103515245 + 12345) % 2147483648
        value = (value << 30) | (seed >> 1)
    return value >> (((bits + 29) // 30) * 30 - bits)


def operand():
    v = rand(rand(9) + 1)
    if rand(1):
        v = -v
    return v


for i in range(300):
    a = operand()
    b = operand() or 7
    print(a + b, a - b, a * b, a // b, a % b, divmod(a, b))
    print(a & b, a | b, a ^ b, ~a, a < b, a == b, a >= b)
    s = rand(7)
    print(a << s, a >> s, -abs(a) >> s)
    print(pow(a, rand(4)), pow(a, abs(b), 1000000007), pow(a, rand(8) + 1, -99991))
    print(int(str(a)), int(hex(a), 16), int(oct(a), 0), int(bin(b), 0), hex(a), oct(b), bin(a))
    print(hash(a) == hash(a + 0), a.bit_length(), abs(a).to_bytes(80, 'little') == abs(a).to_bytes(80, 'little'))
    print(int.from_bytes(abs(a).to_bytes(80, 'big'), 'big') == abs(a))
# All-ones digits, where every word of a sum, a difference or a product's
# rows carries (or borrows) into the next, over lengths on both sides of
# the loops' steps of two and four digits.
for k in (1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33):
    m = 2 ** (16 * k) - 1
    print(m + 1, m + m, (m + 1) - 1, -m - 1, (m << 7) - m, m * m, m * 65535, m * (2 ** 32 - 1), m * (m >> 40 or 3))
x = 2 ** 100
print(x, -x, x // 3, x % 7, int(float(2 ** 40)), int(2.0 ** 70) == 2 ** 70, 10 ** 50 // 10 ** 25, (-2) ** 101)
print(1234567890123456789 * 9876543210987654321, -(2 ** 30), 2 ** 30 - 1, 2 ** 31 - 2 ** 31)
# Zero fits in no bytes, signed or not; the signed limits of one to three bytes.
for v, n in [(0, 0), (1, 0), (-128, 1), (127, 1), (128, 1), (-129, 1), (-32768, 2), (8388607, 3), (8388608, 3)]:
    for sg in (True, False):
        try:
            print(v, n, sg, v.to_bytes(n, 'big', signed=sg), v.to_bytes(n, 'little', signed=sg))
        except OverflowError:
            print(v, n, sg, 'OverflowError')
# Text of big values whose digits end or start at the boundaries of the
# groups of characters taken per division pass, grouped or not, every base.
for k in (9, 12, 16, 17, 20, 31, 32, 33, 48, 60, 64, 100):
    for v in (10 ** k - 1, 10 ** k, 10 ** k + 1, 2 ** k * 3 ** k, -(16 ** k), 8 ** k - 1):
        print(v, '{:,}'.format(v), '{:_x}'.format(v), '{:_o}'.format(v), '{:_b}'.format(v), hex(v), oct(v))
# Long texts in several bases, with separators between any two digits.
for base in (2, 7, 8, 10, 16, 36):
    for n in (1, 4, 5, 15, 16, 17, 99):
        text = ''.join('0123456789abcdefghijklmnopqrstuvwxyz'[(i * 7 + n) % base] for i in range(n))
        print(base, n, int(text, base), int('_'.join(text), base), int('-' + text.upper(), base))

# A product past the small range taken modulo a constant: positive constants
# in and out of the one-byte range, negative factors, in-place forms, and the
# constants that keep the general path (zero, negative, past the small range).
for a, b in [(600000, 599999), (-600000, 599999), (-70000, -70000), (123456, -98765), (40000, 40000), (3, 5)]:
    print(a * b % 1000, a * b % 47, a * b % 7, a * b % 1, a * b % 1073741823, a * b % -7, a * b % 10 ** 20)
    x = a
    x *= b
    x %= 1000
    y = a
    y *= b % 3
    print(x, y, (a * b) % 9 == a * b - (a * b // 9) * 9)
    try:
        print(a * b % 0)
    except ZeroDivisionError:
        print('ZeroDivisionError')

# Modular powers: exponent 0 gives 1 % m; a negative exponent raises the
# modular inverse to the power, and fails where there is none.
for b, e, m in ((0, 0, 5), (0, 0, 1), (0, 0, -7), (7, 0, -1), (2, -1, 5), (3, -2, 7), (-3, -5, 11), (2, -1, -5),
                (12345, -3, 2**61 - 1), (2**70 + 1, -1, 3**50), (5, -1, 1), (0, -1, 1), (-(2**40), -3, 10**12 + 39)):
    print(pow(b, e, m))
for b, e, m in ((2, -1, 4), (0, -1, 5), (6, -2, 9), (2**64, -1, 2**32)):
    try:
        print(pow(b, e, m))
    except ValueError:
        print('ValueError')
