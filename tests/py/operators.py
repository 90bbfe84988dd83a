# Integer operators at the small-int edges, comparisons, membership, errors
# and augmented assignment.
edge = [0, 1, -1, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31, 12345678901234567890]
for a in edge:
    print(a, -a, abs(a), ~a, a + 1, a - 1, a * 3, a // 7, a % 7, a * a, a << 3, a >> 2)
for s in [0, 1, 30, 31, 32, 100]:
    print(s, 1 << s, -1 << s, 1 >> s, -1 >> s, (2**30 - 1) << s)
print(7 // -2, 7 % -2, -7 // 2, -7 % 2, divmod(7, -2), divmod(-7, 2))
# Products at the edge of the small range, and floor division and modulo of
# both signs, on values only known at run time.
m = [32768, -32768, 46341, -46341, 2**15 - 1]
print([x * y for x in m for y in m])
print([(x // y, x % y, x & y, x | y, x ^ y) for x in [-7, -1, 0, 6, 2**30 - 1, -2**30] for y in [1, 2, 7, -3]])
# Integers just past the small range (up to 48 bits), both signs, where
# 64-bit arithmetic answers, and at its edges.
w = [2**30, -2**30 - 1, 2**31, -2**31 - 5, 3 * 2**30, 2**47 - 1, -2**47 + 3, 2**48, -2**48 - 1]
v = [7, -7, 2**33 + 1, -2**33, 2**47 - 1, -2**30 - 1]
print([(x + y, x - y, x * y, x // y, x % y) for x in w for y in v])
print(2 ** 10, 2 ** 0, (-3) ** 3, 3 ** 40)
print(1 < 2 < 3, 1 < 3 < 2, 3 > 2 >= 2, 1 == 1.0, 'a' < 'b', [1, 2] < [1, 3])
print(3 in [1, 2, 3], 4 not in (1, 2), 'bc' in 'abcd', 2 in {1: 2}, 1 in {1: 2})

for bad in [lambda: 1 // 0, lambda: 1 % 0, lambda: divmod(1, 0), lambda: 1 << -1, lambda: 1 + 'a']:
    try:
        bad()
    except (ZeroDivisionError, ValueError, TypeError) as e:
        print(e.__class__.__name__)

x = 5
x -= 2; x *= 3; x //= 2; x **= 2; x %= 7; x |= 8; x &= 12; x ^= 1; x <<= 2; x >>= 1
print(x)
print(True + True, not 0, not [], 0 or [] or 'last', 1 and 2 and 3)
