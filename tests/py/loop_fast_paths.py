# The paths the bytecode loop takes without the generic dispatch: for loops
# over ranges, lists and tuples, comparisons that decide a jump, and their
# edges (the ends of the small-int and machine-word ranges, containers that
# change while a loop walks them, operands of other types).
import collections

# Ranges held in a variable are walked by their iterator; the items near the
# small-int limit (2**30) and past the machine word must be the same either
# way.
for start, stop, step in [(2**30 - 3, 2**30 + 2, 1), (-2**30 + 2, -2**30 - 3, -1),
                          (2**31 - 5, 2**31 - 1, 2), (-2**31 + 4, -2**31 + 1, -1),
                          (2**31 - 2, 2**31 - 1, 2**31 - 1), (5, 0, 1), (0, 10, 3), (10, 0, -4)]:
    r = range(start, stop, step)
    print([x for x in r], [x - start for x in r][-1:])

# A list that grows or shrinks under its loop: every step reads its length
# again.
items = [1, 2, 3]
for x in items:
    if x < 6:
        items.append(x + 3)
print(items)
items = [1, 2, 3, 4, 5, 6]
seen = []
for x in items:
    seen.append(x)
    del items[0]
print(seen, items)

# Tuples and tuple-like records.
Point = collections.namedtuple("Point", "x y")
print([v * 2 for v in (1, 2.5, "a")], [v for v in Point(3, 4)], [v for v in ()])

# Comparisons followed by a jump, over the kinds the loop answers itself and
# the ones it leaves to the generic path (a class's own __lt__ may give
# anything, whose truth then decides).
class Odd:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return [1] if self.v < other.v else []

    def __eq__(self, other):
        return self.v % 2 == other.v % 2


def decide(a, b):
    out = []
    if a < b:
        out.append("<")
    if not a < b:
        out.append("!<")
    if a == b:
        out.append("==")
    if a != b:
        out.append("!=")
    return out


for a, b in [(1, 2), (2, 1), (2, 2), (1.5, 1), (1, 1.0), (2**40, 2**40 + 1), ("a", "b"), ((1, 2), (1, 3)),
             (Odd(1), Odd(3)), (Odd(3), Odd(2))]:
    print(decide(a, b), a in [b] if not isinstance(a, Odd) else None, a is b)
try:
    if 1 < "x":
        pass
except TypeError as e:
    print("TypeError")
i = 0
while i < 10:
    i += 3
print(i)
