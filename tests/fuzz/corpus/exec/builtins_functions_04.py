print(list(map(abs, [-1, 2, -3])), list(map(lambda a, b: a + b, [1, 2, 3], [10, 20])))
print(list(filter(None, [0, 1, '', 'a', [], [0]])), list(filter(lambda v: v % 2, range(7))))
print(list(reversed([1, 2, 3])), list(reversed('abc')), list(reversed(range(4))), list(reversed(())))

g = {'x': 1}
print(globals() is globals(), isinstance(globals(), dict), globals()['g'] is g)
print(id(g) == id(g), id(g) != id([]))
print(1, 2, sep='', end='')
print()
print('a', 'b', sep='--', end='!\n')
print()
print(*[1, 2, 3])
print('x', end='')
print('y', sep='z')

x = 3
print(eval('1 + 2'), eval('x'), eval('x', {'x': 1}), eval('x * 2', {'x': 4}, {'x': 5}))
g = {'x': 1}
d = {}
exec('y = x + 1', g, d)
print(d, 'y' in g)
