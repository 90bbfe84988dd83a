# Integer conversions of %-formatting, str.format and hex/oct/bin on values
# past the machine word, with signs, prefixes, widths, fills and grouping.
for v in (2**40, -2**40, 2**64 + 255, -(2**100), 2**31 - 1, -2**31):
    print(hex(v), oct(v), bin(v))
    print('%x|%X|%#x|%#o|%20x|%-20x|%020x|%+x|% d|%.25d' % (v, v, v, v, v, v, v, v, v, v))
    print('{:x}|{:#X}|{:_x}|{:>40b}|{:,}|{:+d}|{:^30}|{:=+30}'.format(v, v, v, v, v, v, v, v))
# Zero padding with a separator keeps the digits' groups: three in base 10
# whichever the separator, four in other bases.
for spec in ['010_', '011_', '012_', '07_', '+09_', '010_d', '010,', '09,', '012_x', '010_x', '013_b', '012_o']:
    print(spec, ('{:' + spec + '}').format(-1234), ('{:' + spec + '}').format(0xfffff), ('{:' + spec + '}').format(5))
