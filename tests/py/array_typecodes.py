# array.array with the integer type codes, where it agrees with CPython:
# the limits of every code, reprs, growth by append and extend, slices,
# repetition, concatenation and the bytes it stores.
import array

limits = [
    ('b', -128, 127), ('B', 0, 255), ('h', -32768, 32767), ('H', 0, 65535),
    ('i', -2**31, 2**31 - 1), ('I', 0, 2**32 - 1),
    ('q', -2**63, 2**63 - 1), ('Q', 0, 2**64 - 1),
]
for code, low, high in limits:
    a = array.array(code, [low, high, 0, 1])
    print(a, len(bytes(a)), list(a) == [low, high, 0, 1])
    # The stored bytes are little-endian two's complement.
    size = len(bytes(a)) // 4
    print(bytes(a)[:size] == low.to_bytes(size, 'little', signed=low < 0),
          bytes(a)[size:2 * size] == high.to_bytes(size, 'little'))
    for bad in (low - 1, high + 1):
        try:
            array.array(code, [bad])
            print('stored', bad)
        except OverflowError:
            print('out of range', code)

a = array.array('h')
print(a, len(a), bool(a))
for i in range(11):
    a.append(i - 5)
a.extend([100, 200])
a.extend(array.array('h', [7]))
print(a, len(a), a[0], a[-1], a[3:6], a[-2:], a[20:])
a[0] = -32768
a[1:3] = array.array('h', [9, 9, 9])
print(a, len(a))
a[0:4] = array.array('h')
del a[-3:]
print(a, len(a))
print(array.array('i', [1, 2]) + array.array('i', [3]), array.array('H', [1, 2]) * 2, 3 * array.array('b', [-1]))
r = array.array('I', [5])
r *= 3
r += array.array('I', [6])
print(r, sum(r), max(r), sorted(array.array('b', [3, -1, 2])))
print(array.array('B', b'\x01\x02\x03'), array.array('H', b'\x01\x00\x00\x01'), bytes(array.array('h', [1, -1])))
print(array.array('i', range(5)), array.array('q', (x * x for x in range(4))), list(array.array('I', {7: 'x'})))
print(array.array('h', [1, 2]) == array.array('h', [1, 2]), array.array('h', [1, 2]) == array.array('h', [2, 1]))
print(array.array('B', [1, 2]) < array.array('B', [1, 3]), array.array('B', [2]) > array.array('B', [1, 9]))
print(2 in array.array('i', [1, 2]), 5 in array.array('i', [1, 2]), [x for x in array.array('Q', [2**64 - 1])])
m = memoryview(array.array('h', [1, 2, 3]))
print(len(m), m[0], m[-1], list(m[1:]), bytes(m[1:2]))
