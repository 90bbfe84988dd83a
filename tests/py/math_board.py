# Where the board's math differs from python3's on purpose: single-precision
# constants and results, no domain checks beyond sqrt and log (acos(2),
# pow(-1, 0.5) and fmod(x, 0) are nan, exp overflows to inf), log with base
# 1 refused as a domain error, and ldexp's exponent taken as a float.
import math

print(math.e, math.pi, math.log(8, 2), math.log(1024, 2), math.sqrt(2), math.exp(1) == math.e)
print(math.acos(2), math.asin(-3), math.pow(-1, 0.5), math.fmod(3.0, 0), math.fmod(float('inf'), 2))
print(math.exp(1000), math.exp(-1000), math.pow(10, 50), math.pow(0.0, -1), math.log(float('inf'), 2))
for args in [(1, 1), (2, 1), (1, 1.0)]:
    try:
        math.log(*args)
    except ValueError as e:
        print('log', args, e)
# The exponent is truncated toward zero; huge or infinite ones saturate
# instead of converting out of range, and a nan one gives nan.
print(math.ldexp(1.0, 3.7), math.ldexp(1.0, -1.9), math.ldexp(1.0, 2 ** 40), math.ldexp(-1.0, 1e30),
      math.ldexp(1.0, -float('inf')), math.ldexp(0.0, float('inf')), math.ldexp(1.0, float('nan')))
print(math.ldexp(1.5, 127), math.ldexp(1.0, 128), math.ldexp(1.0, -149), math.ldexp(1.0, -150))
print(math.radians(180), math.degrees(math.pi), math.degrees(1), math.radians(-90))
print(math.trunc(1e20) > 0, math.floor(-1e20) < 0, math.sqrt(2 ** 100), math.frexp(1e-40)[1])
