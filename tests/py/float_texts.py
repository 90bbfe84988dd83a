# A decimal text gives the same float as a source literal, through float(),
# json.loads and eval: the float nearest to its exact value (ties to even),
# as the object word keeps it (printed as the stored bits, whose two lowest
# repeat bits 2 and 3: ties here are between floats that differ there).
import json
import struct


def word(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', x))[0]


cases = (
    (28.828125, '28.828125'),
    (0.1, '0.1'),
    (0.100000001490116119384765625, '0.100000001490116119384765625'),
    (1.000000417232513427734375, '1.000000417232513427734375'),
    (1.0000004172325134277343749999999999999999, '1.0000004172325134277343749999999999999999'),
    (8388611.5, '8388611.5'),
    (16777223.0, '16777223.0'),
    (340282356779733661637539395458142568448.0, '340282356779733661637539395458142568448.0'),
    (340282356779733661637539395458142568447.9, '340282356779733661637539395458142568447.9'),
    (1.17549435e-38, '1.17549435e-38'),
    (1e-40, '1e-40'),
    (2.7182818284590452353602874713527, '2.7182818284590452353602874713527'),
    (123456789012345678901234567890.0, '123456789012345678901234567890.0'),
    (1_000.062_5, '1_000.062_5'),
)
for literal, text in cases:
    words = {word(literal), word(float(text)), word(eval(text)), word(-eval('-' + text))}
    if '_' not in text:
        words.add(word(json.loads(text)))
    print(text, sorted(words))
print([word(x) for x in json.loads('[28.828125, 1e-40, -0.1]')])
