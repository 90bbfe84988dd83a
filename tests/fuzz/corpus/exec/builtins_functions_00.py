print(abs(-3), abs(3), abs(-2**40), abs(-1073741824))
print(all([]), all([1, 2]), all([1, 0]), any([]), any([0, 0, 3]), any([x > 2 for x in [1, 2, 3]]))
print(bin(0), bin(5), bin(-5), hex(0), hex(255), hex(-255), oct(8), oct(-8))
print(callable(len), callable(1), callable(lambda: 0), callable(list), callable([].append))
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(0, 5))
print(chr(65), chr(233), chr(0x20ac), len(chr(0x10FFFF).encode()), chr(0x10FFFF) == '\U0010ffff')
for bad in (-1, 0x110000):
    try:
        chr(bad)
    except ValueError:
        print('chr', bad, 'ValueError')
print(ord('A'), ord('é'), ord('€'), ord(b'\xe9'), ord(b'A'))
for bad in ('ab', '', b'ab'):
    try:
        ord(bad)
    except TypeError:
        print('ord', repr(bad), 'TypeError')
