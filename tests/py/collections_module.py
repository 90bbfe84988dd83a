# The collections module names deque, namedtuple and OrderedDict.
import collections

d = collections.deque((), 3)
for i in range(5):
    d.append(i)
print(len(d), d.popleft(), d.pop(), len(d))
d.appendleft(9)
print([d.popleft() for _ in range(len(d))])

Point = collections.namedtuple("Point", ("x", "y"))
p = Point(1, y=2)
print(p, p.x + p.y, p[1], Point(*[3, 4]))

o = collections.OrderedDict()
for key in "zebra", "apple", "mango":
    o[key] = len(key)
print(list(o.items()))
print(collections.__name__)
