l = [3, 1, 2] * 10
class K:
    def __init__(s, v): s.v = v
    def __lt__(s, o):
        del l[:]
        l.extend(range(100))
        return s.v < o.v
l = [K(i % 7) for i in range(40)]
try: l.sort()
except Exception as e: print(type(e).__name__)
print(len(l))
try: sorted(l, key=lambda k: l.clear() or k.v)
except Exception as e: print(type(e).__name__)
try: max(l, key=lambda k: l.append(k) or 0)
except Exception as e: print(type(e).__name__)
