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
