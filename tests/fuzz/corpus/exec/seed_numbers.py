a = 2 ** 100 + 7
b = -(3 ** 40)
print(a // b, a % b, divmod(a, 97), a >> 33, b << 5, a & b, a | 0xff, a ^ b, ~a)
print(int('123456789012345678901234567890'), int('-0x1f', 16), int('zz', 36), hex(a), oct(b), bin(12))
x = 1.5e10
print(x / 3, x // 7, x % -4.5, -x ** 0.5, float('inf') - 1, float('nan') == float('nan'), round(2.675, 2), round(-7.5))
print(1e308 * 10, 5e-324 / 2, int(1e20), float(2 ** 70), 7 / 2, -7 // 2, -7 % 3, pow(3, 200, 1000007), pow(2, -1))
z = complex(1, 2) * 3j + 1j ** 2
print(z, z.real, z.imag, abs(3 + 4j), (1 + 2j) / (3 - 4j), complex('1+2j') == 1 + 2j)
print(hash(a) == hash(a), a == a + 0, 10 ** 20 > 1e19, (1 << 64) - 1, (-1) >> 100, 0 ** 0, divmod(-a, 7))
print(abs(b), max(a, b, 3), min([4.5, 2, -1e9]), sum(range(100)), sum([0.1] * 10), int(-3.9), True + True)
print('%d %5.2f %x %o %e %g %s %r %%' % (a, x, 255, 8, 1e-5, 1e100, 'v', 'v'))
print('{:>10} {:08.3f} {:,} {:b} {!r}'.format('r', 3.14159, 10 ** 9, 5, 'q'))
print(f'{a:x} {x:.3e} {b!r:>50}')
