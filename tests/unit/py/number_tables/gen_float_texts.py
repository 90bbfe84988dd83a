"""Writes the float parsing cases of parsenum_test.cpp.

Each row is a decimal text and the single-precision float nearest to its
exact value (ties to even), worked out with exact rational arithmetic, so
no step goes through a double (whose own rounding could differ from the
direct one). The texts cover random decimals of every length and exponent,
the exact decimal expansions of the points halfway between adjacent floats
and of floats themselves (with and without a non-zero digit far beyond
them), subnormals, the overflow threshold and long digit strings.
"""
import random
import sys
from fractions import Fraction

INFINITY_BITS = 0x7f800000


def nearest_bits(value):
    """The bits of the float nearest to the non-negative Fraction value."""
    if value == 0:
        return 0
    n, d = value.numerator, value.denominator
    e = n.bit_length() - d.bit_length() - 24
    while value >= Fraction(2) ** (e + 24):
        e += 1
    while value < Fraction(2) ** (e + 23):
        e -= 1
    e = max(e, -149)
    scaled = value / Fraction(2) ** e
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    if m == 1 << 24:
        m >>= 1
        e += 1
    if e > 104:
        return INFINITY_BITS
    if m < 1 << 23:
        return m  # subnormal (e is -149)
    return ((e + 150) << 23) | (m - (1 << 23))


def value_of_bits(bits):
    field, m = bits >> 23, bits & 0x7fffff
    if field == 0:
        return Fraction(m) * Fraction(2) ** -149
    return Fraction(m | 0x800000) * Fraction(2) ** (field - 150)


def exact_text(value):
    """The exact decimal expansion of a dyadic Fraction."""
    n, d = value.numerator, value.denominator
    k = d.bit_length() - 1
    assert d == 1 << k
    digits = str(n * 5 ** k)
    if k == 0:
        return digits
    digits = digits.rjust(k + 1, '0')
    return digits[:-k] + '.' + digits[-k:]


def text_bits(text):
    """The nearest float's bits for a decimal text."""
    mantissa, _, exp = text.lower().partition('e')
    mantissa = mantissa.replace('_', '')
    whole, _, fraction = mantissa.partition('.')
    digits = int((whole + fraction) or '0')
    e = (int(exp.replace('_', '')) if exp else 0) - len(fraction)
    if digits == 0:
        return 0
    # Far outside the range: no need for the exact power.
    magnitude = len(str(digits)) + e
    if magnitude > 40:
        return INFINITY_BITS
    if magnitude < -50:
        return 0
    return nearest_bits(Fraction(digits) * Fraction(10) ** e)


def halfway(bits):
    return (value_of_bits(bits) + value_of_bits(bits + 1)) / 2


def main():
    rng = random.Random(20260314)
    texts = [
        '28.828125', '0.1', '0.2', '0.3', '1', '0', '0.0', '3.14159265358979', '2.718281828459045',
        '1e-45', '1.4e-45', '7e-46', '7.1e-46', '1e-46', '1e-50', '1e39', '1e38', '3.4028235e38',
        '3.4028236e38', '3.40282356e38', '3.40282357e38', '1.17549435e-38', '1.1754942e-38', '16777217',
        '33554431', '8388609.5', '4294967295', '123456789012', '0.30000001', '1e10', '9999999999',
        '1_000.5', '00012.3400', '.5', '5.', '1e+5', '1E5', '000000000000000000000001',
        '100000000000000000000', '1234567890123456789012345678901234567890',
        '0.1234567890123456789012345678901234567890', '1234567890123456789012345678901234567890e-40',
        '1e107374181', '1e-107374182', '1e99999999999', '0.000000000000000000000000000000000000001e40',
        '1' + '0' * 400 + 'e-400', '0.' + '0' * 400 + '1e400', '9' * 300, '0.' + '9' * 300,
    ]
    # Around the overflow threshold and the smallest subnormals.
    top = halfway(0x7f7fffff)
    texts += [exact_text(top), exact_text(top) + '0000000000001', exact_text(value_of_bits(0x7f7fffff))]
    for bits in (0, 1, 2, 3, 0x7ffffe, 0x7fffff, 0x800000):
        h = exact_text(halfway(bits))
        texts += [h, h + '0' * 150 + '1', exact_text(value_of_bits(bits + 1))]
    # Halfway points and floats across the whole range, exactly and a hair
    # either side (the hair far beyond the digits a parser could keep).
    for _ in range(400):
        bits = rng.randrange(0, 0x7f7fffff)
        h = exact_text(halfway(bits))
        texts.append(h)
        texts.append(h + '0' * rng.randrange(1, 200) + str(rng.randrange(1, 10)))
        below = halfway(bits) - Fraction(1, 10 ** (len(h) + 30))
        texts.append(exact_text_of_decimal(below, len(h) + 30))
        texts.append(exact_text(value_of_bits(bits)))
    # Random decimals: short and long, with every exponent that matters.
    for _ in range(3000):
        n = rng.choice((1, 2, 3, 5, 8, 9, 10, 12, 17, 20, 30, 60, 130))
        digits = ''.join(rng.choice('0123456789' if rng.random() < 0.8 else '09') for _ in range(n))
        point = rng.randrange(0, n + 1)
        text = digits[:point] + '.' + digits[point:] if rng.random() < 0.7 else digits
        if rng.random() < 0.8:
            text += 'e' + rng.choice(('', '+', '-')) + str(rng.randrange(0, 60))
        texts.append(text)
    # Integers and decimals at the limits of the exact fast cases.
    for _ in range(500):
        m = rng.randrange(1, 1 << 26)
        texts.append('%de%d' % (m, rng.randrange(-12, 13)))
    rows = []
    for text in texts:
        rows.append((text, text_bits(text)))
    with open(sys.argv[1], 'w') as out:
        out.write('// Generated by gen_float_texts.py; do not edit.\n')
        for text, bits in rows:
            out.write('{"%s", 0x%08xu},\n' % (text, bits))


def exact_text_of_decimal(value, places):
    """value (a multiple of 10^-places) as a positional text."""
    scaled = value * 10 ** places
    assert scaled.denominator == 1
    digits = str(scaled.numerator).rjust(places + 1, '0')
    return digits[:-places] + '.' + digits[-places:]


if __name__ == '__main__':
    main()
