class Stack(list):
    def push(self, x):
        self.append(x)
        return self

    def peek(self):
        return self[-1]


s = Stack([1, 2])
s.push(3).push(4)
print(s.peek(), len(s), s[0], list(s), 3 in s, s.pop(), sum(s), isinstance(s, list), type(s).__name__)
print(sorted(Stack([3, 1, 2])), [x * 2 for x in s], bool(Stack()), s + [9])


class Defaults(dict):
    def __init__(self, default):
        super().__init__()
        self.default = default

    def get_or(self, k):
        return self[k] if k in self else self.default


dd = Defaults(0)
dd["a"] = 5
print(dd.get_or("a"), dd.get_or("b"), len(dd), list(dd.keys()), dd.default)


class Upper(list):
    def __getitem__(self, i):
        return list.__getitem__(self, i) * 10 if False else 100
