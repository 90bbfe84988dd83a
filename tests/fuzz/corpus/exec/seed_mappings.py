d = {'a': 1, 'b': 2, 3: [4], (5, 6): None}
d['c'] = d.pop('a') + 10
d.update({'z': 26}, y=25)
d.setdefault('q', []).append(1)
print(sorted(map(str, d)), d.get('nope', -1), len(d), list(d.items())[:2], d.popitem())
print({k: v for k, v in zip('xyz', range(3))}, dict([(1, 2), (3, 4)]), 'b' in d)
del d['b']
s = {1, 2, 3, 'x'}
f = frozenset([3, 4, 5])
s.add(9)
s.discard(1)
print(sorted(map(str, s | f)), s & f, s - f, s ^ f, f <= {3, 4, 5, 6}, s.isdisjoint({100}), len({x % 4 for x in range(50)}))
s.update(range(5))
s.remove(9)
print(sorted(s, key=str), set('hello'), frozenset() == set(), {().__class__: 1})
try:
    {}['missing']
except KeyError as e:
    print('KeyError', e.args)
try:
    {[]: 1}
except TypeError as e:
    print('unhashable', e)
class K:
    def __init__(self, v): self.v = v
    def __hash__(self): return self.v % 3
    def __eq__(self, other): return isinstance(other, K) and self.v == other.v
dk = {K(i): i for i in range(20)}
print(dk[K(7)], K(21) in dk, len(dk))
