# The random module's sequences against a reference model of its generator.
# Under python3 (the oracle) the model stands in for the module, so the
# output compared is the model's; under gorsk the module itself draws.
# Floats print as whole multiples of 2**-23, which both sides give exactly.
import random

MASK = 0xFFFFFFFF


class Model:
    """The generator: four state words, mixed on every draw."""

    def __init__(self):
        self.seed(0xEDA4BABA)

    def seed(self, s):
        self.pad, self.n, self.d, self.dat = s & MASK, 69, 233, 0

    def _next(self):
        if self.pad == 0xEDA4BABA:
            import os
            self.pad = int.from_bytes(os.urandom(4), 'little')
        return self.mix()

    def mix(self):
        pad = (self.pad + self.dat + self.d * self.n) & MASK
        pad = ((pad << 3) | (pad >> 29)) & MASK
        self.pad = pad
        self.n = pad | 2
        self.d ^= ((pad >> 1) | (pad << 31)) & MASK
        self.dat = (self.dat ^ (pad & 0xFF) ^ ((self.d >> 8) & 0xFF) ^ 1) & 0xFF
        return (pad ^ (self.d << 5) ^ (pad >> 18) ^ (self.dat << 1)) & MASK

    def getrandbits(self, k):
        return self._next() & ((1 << k) - 1) if k else 0

    def randrange(self, start, stop=None, step=1):
        if stop is None:
            start, stop = 0, start
        span = stop - start
        n = (span - 1) // step + 1 if step > 0 else (span + 1) // step + 1
        mask = 1
        while n & mask != n:
            mask = mask << 1 | 1
        while True:
            r = self._next() & mask
            if r < n:
                return start + step * r

    def randint(self, a, b):
        return self.randrange(a, b + 1)

    def choice(self, seq):
        return seq[self.randrange(len(seq))]

    def random(self):
        return board_float((self._next() & 0x7FFFFF) / 2 ** 23)

    def uniform(self, a, b):
        # One fused multiply-add, then one rounding to single precision: for
        # these operands the double result is exact, so it rounds once.
        r = (self._next() & 0x7FFFFF) / 2 ** 23
        return board_float(a + (b - a) * r)


def board_float(x):
    """x rounded to single precision and kept in the board's float word,
    whose two lowest mantissa bits repeat the two above them."""
    import struct
    bits = struct.unpack('<I', struct.pack('<f', x))[0]
    bits = (bits & ~3) | ((bits >> 2) & 3)
    return struct.unpack('<f', struct.pack('<I', bits))[0]


if hasattr(random, 'Random'):
    random = Model()


def show(x):
    """A float of [0, 4) as its whole count of 2**-23."""
    return int(x * 2 ** 23)


for s in (0, 1, 12345, 0xDEADBEEF, -1, 2 ** 40 + 5, -(2 ** 33) - 7):
    random.seed(s)
    print(s, [random.getrandbits(32) for _ in range(6)])

random.seed(2024)
print([random.getrandbits(k) for k in range(33)])
print([random.randrange(10) for _ in range(20)])
print([random.randrange(-5, 5) for _ in range(20)])
print([random.randrange(10, 0, -3) for _ in range(12)])
print([random.randrange(3, 100, 7) for _ in range(12)])
print([random.randint(-3, 3) for _ in range(20)], random.randint(3, 3))
print([random.choice('abcdefg') for _ in range(12)], [random.choice([None, 1, (2,)]) for _ in range(6)])
print([show(random.random()) for _ in range(10)])
print([show(random.uniform(1.0, 3.0)) for _ in range(8)], [show(random.uniform(3.0, 1.0)) for _ in range(4)])

# Spans of 2**31 and more, and bounds past the machine word.
random.seed(7)
print([random.randrange(-2 ** 31, 2 ** 31 - 1) for _ in range(4)])
print([random.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(4)])
print([random.randint(0, 2 ** 31 - 1) for _ in range(4)], [random.randint(2 ** 30 - 1, 2 ** 30) for _ in range(8)])
print([random.randrange(2 ** 32) for _ in range(4)], [random.randrange(2 ** 40, 2 ** 40 + 9) for _ in range(6)])
print([random.randrange(-2 ** 63, -2 ** 63 + 5) for _ in range(6)], [random.randrange(2 ** 62, -2 ** 62, -2 ** 61) for _ in range(6)])

# A seed run twice gives the same sequence again.
random.seed(99)
first = [random.getrandbits(16) for _ in range(50)]
random.seed(99)
print(first == [random.getrandbits(16) for _ in range(50)])

# The unseeded mark as a seed makes the next draw seed from the hardware
# instead of mixing the mark itself.
reference = Model()
reference.seed(0xEDA4BABA)
fixed = [reference.mix() for _ in range(4)]
random.seed(0xEDA4BABA)
print([random.getrandbits(32) for _ in range(4)] != fixed)
