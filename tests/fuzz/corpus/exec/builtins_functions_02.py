print(sum([]), sum([1, 2, 3]), sum([1, 2], 10), sum(range(101)), sum([[1], [2]], []))

print(round(25, -1), round(35, -1), round(-25, -1), round(15, -1), round(14, -1), round(16, -1))
print(round(7, 2), round(7), round(123456, -3), round(-150, -2), round(250, -2), round(2**40 + 5, -1))
print(round(2.5), round(3.5), round(-2.5), round(0.4), isinstance(round(2.5), int))
print(round(2.5, 0) == 2.0, round(1.5, 0) == 2.0, round(0.375, 2) == 0.38, isinstance(round(1.5, 0), float))

print(pow(2, 10), pow(2, -1) == 0.5, pow(-2, 3), pow(3, 0))
print(len([1, 2]), len('héllo'), len(b'ab'), len({1: 2}), len(range(10)), len(()))
print(repr('a\nb'), repr([1, 'x']), repr(None), repr(b'\x00'))
print(hash(5) == hash(5), hash('abc') == hash('abc'), hash((1, 2)) == hash((1, 2)))
