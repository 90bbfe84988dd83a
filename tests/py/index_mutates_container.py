# An index whose __index__ empties or grows the container it indexes: the
# index is converted first and checked against the length the container
# has afterwards, for reading, storing, popping and deleting.
from array import array
from collections import deque


class Index:
    def __init__(self, action, value):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return self.value

    __int__ = __index__  # what this interpreter converts an index with


def store(c, i, v):
    c[i] = v


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__)


def clear_all(c):
    del c[:]


def cases(make, empty, grow, store_grown=True):
    c = make()
    attempt('load emptied', lambda: c[Index(lambda: empty(c), 1)])
    c = make()
    attempt('store emptied', lambda: store(c, Index(lambda: empty(c), 2), 9))
    c = make()
    attempt('load grown', lambda: c[Index(lambda: grow(c), 400)])
    if not store_grown:
        return
    c = make()
    attempt('store grown', lambda: (store(c, Index(lambda: grow(c), 300), 9), c[300])[1])


print('list')
cases(lambda: [1, 2, 3], lambda c: c.clear(), lambda c: c.extend(range(1000)))
l = [1, 2, 3]
attempt('pop emptied', lambda: l.pop(Index(l.clear, 1)))
l = [1, 2, 3]
attempt('pop grown', lambda: (l.pop(Index(lambda: l.extend(range(1000)), 500)), len(l)))
l = [1, 2, 3]
try:
    del l[Index(l.clear, 0)]
except IndexError:
    print('del emptied IndexError')
print('array')
cases(lambda: array('i', [1, 2, 3]), clear_all, lambda c: c.extend(range(1000)))
print('bytearray')
# (CPython writes a bytearray grown by the conversion into its old storage.)
cases(lambda: bytearray(b'abc'), clear_all, lambda c: c.extend(bytes(1000)), store_grown=False)
print('deque')
d = deque((1, 2, 3), 10)
attempt('load emptied', lambda: d[Index(lambda: (d.pop(), d.pop()), 2)])
d = deque((1, 2, 3), 10)
attempt('store emptied', lambda: store(d, Index(lambda: (d.pop(), d.pop()), 2), 5))
d = deque((1, 2), 10)
attempt('load grown', lambda: d[Index(lambda: d.extend([3, 4]), 3)])
