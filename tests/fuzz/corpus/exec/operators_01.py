for bad in [lambda: 1 // 0, lambda: 1 % 0, lambda: divmod(1, 0), lambda: 1 << -1, lambda: 1 + 'a']:
    try:
        bad()
    except (ZeroDivisionError, ValueError, TypeError) as e:
        print(e.__class__.__name__)

x = 5
x -= 2; x *= 3; x //= 2; x **= 2; x %= 7; x |= 8; x &= 12; x ^= 1; x <<= 2; x >>= 1
print(x)
print(True + True, not 0, not [], 0 or [] or 'last', 1 and 2 and 3)
