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
