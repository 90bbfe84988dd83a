l = list(range(20))
class I:
    def __index__(self):
        l.clear(); return 5
for op in [lambda: l[I()], lambda: l.__setitem__(I(), 1), lambda: l.__delitem__(I()), lambda: l.insert(I(), 1), lambda: l.pop(I()), lambda: l[I():I()], lambda: l.__setitem__(slice(I(), I()), [1]), lambda: l.index(0, I()), lambda: 'abcdefg'[I()], lambda: (1,2,3,4,5,6,7)[I()], lambda: bytes(range(9))[I()], lambda: range(10)[I()], lambda: [0] * I()]:
    l[:] = range(20)
    try: print(op())
    except Exception as e: print(type(e).__name__)
