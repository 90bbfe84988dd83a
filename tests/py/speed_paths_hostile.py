# Hostile programs against the interpreter's fast paths: each case once gave
# a result different from one-by-one evaluation, or held more memory.
import gc


# A set filled from a generator: the generator and the elements' own
# methods run in the order of adding one element at a time, and an
# exception from the generator leaves the elements it yielded before.
def raising_after(n):
    for i in range(n):
        yield i
    raise ValueError


for start in (set(), {100}):
    s = set(start)
    try:
        s.update(raising_after(2))
    except ValueError:
        print("raised", sorted(s))
s = set()
try:
    s |= set(raising_after(3))
except ValueError:
    print("raised", sorted(s))
s = set()
try:
    s.update(raising_after(16))
except ValueError:
    print("raised", sorted(s))


class Loud:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        print("hash", self.v)
        return self.v

    def __eq__(self, other):
        return isinstance(other, Loud) and other.v == self.v


def noisy(values):
    for v in values:
        print("yield", v.v if isinstance(v, Loud) else v)
        yield v


try:
    set(noisy([0, [1], 2, 3]))
except TypeError:
    print("unhashable")


print(len(set(noisy([Loud(0), 1, Loud(2), "s", Loud(0)]))))
target = set()


def adds_to_target():
    yield 1
    target.add("added")
    yield 2


target.update(adds_to_target())
print(sorted(target, key=str))


# Short strings extended by `s += t` and kept hold no more heap than the
# same strings made at once (spare room for further additions would have
# held up to twice their bytes in each).
def heap_of(make):
    if not hasattr(gc, "mem_alloc"):
        return 1
    gc.collect()
    before = gc.mem_alloc()
    kept = [make(i) for i in range(300)]
    gc.collect()
    used = gc.mem_alloc() - before
    kept = None
    return used


def appended(i):
    s = "x" * 40 + str(i % 10)
    s += "," + "y" * 10
    s += "," + "z" * 10
    s += "\n"
    return s


def joined(i):
    return "".join(["x" * 40 + str(i % 10), ",", "y" * 10, ",", "z" * 10, "\n"])


print(appended(3) == joined(3), heap_of(appended) <= heap_of(joined) * 11 // 10)
