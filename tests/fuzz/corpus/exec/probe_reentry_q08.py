l = list(range(20))
class E:
    def __eq__(self, o):
        l.clear(); return False
    __hash__ = object.__hash__
for op in [lambda: E() in l, lambda: l.count(E()), lambda: l.index(E()), lambda: l.remove(E()), lambda: l == [E()] * 20, lambda: [E()] * 20 == l, lambda: (E(),) * 3 == tuple(l)]:
    l[:] = list(range(20))
    try: print(op())
    except Exception as e: print(type(e).__name__)
