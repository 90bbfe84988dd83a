# Float operators through the interpreter loop on values that single and
# double precision hold exactly, so the results agree with python3: every
# operator on float pairs, mixed with ints, the special values, signed
# zeros, errors and augmented assignment.
nan = float('nan')
inf = float('inf')
values = [0.0, -0.0, 1.5, -2.25, 8.0, 0.125, inf, -inf]
for a in values:
    row = []
    for b in values:
        row.append((a + b, a - b, a * b, a < b, a > b, a <= b, a >= b, a == b, a != b))
    print(a, row)

print(nan == nan, nan != nan, nan < 1.0, nan > 1.0, nan <= nan, nan >= nan, nan != 1.0)
print(nan + 1.0, nan * 0.0, inf - inf, inf * 0.0, -0.0 + 0.0, -0.0 - 0.0, -0.0 * 2.0)
print(7.5 / 2.5, 7.5 // 2.0, -7.5 // 2.0, 7.5 % -2.0, -7.5 % 2.0, divmod(7.5, 2.0), 2.0 ** 3.0, 4.0 ** -0.5)
print(1.5 + 2, 3 - 0.5, 2 * 0.25, 1 < 1.5, 2.0 == 2, 3 != 3.0, 5 / 2.0, 2 ** 0.5 == 2 ** 0.5)

for bad in [lambda: 1.0 / 0.0, lambda: 1.0 // 0.0, lambda: 1.0 % 0.0, lambda: 0.0 ** -1.0,
            lambda: 1.0 + 'a', lambda: 1.5 < 'a']:
    try:
        bad()
    except (ZeroDivisionError, TypeError) as e:
        print(e.__class__.__name__)

x = 1.5
x += 2.5; x -= 0.5; x *= 4.0; x /= 2.0; x //= 3.0; x **= 2.0; x %= 3.0
print(x)
v = [0.5, 1.5]
v[0] += 0.25
v[1] -= v[0]
v[-1] *= 2.0
print(v)
try:
    v[2] = 1.0
except IndexError as e:
    print('IndexError')
# Grouping the integer digits of a float, with and without zero padding.
for v in (1234.5, -0.25, 1048576.0, 0.0):
    print('{:,.2f}|{:_.1f}|{:010,.1f}|{:012_.2f}|{:+,.0f}|{:>12,.1f}|{:*^14_.2f}|{:,e}'.format(v, v, v, v, v, v, v, v))
