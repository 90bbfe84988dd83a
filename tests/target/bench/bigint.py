# Arbitrary-precision integers: powers, products and division.
a = 3 ** 700
b = 7 ** 400 + 1
print(a * b % 1000000007, a // b % 1000003, len(str(a)))
