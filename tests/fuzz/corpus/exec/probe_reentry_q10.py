d = {i: i for i in range(30)}
class H:
    def __init__(s, v): s.v = v
    def __hash__(s): return s.v % 4
    def __eq__(s, o):
        d.clear()
        for i in range(50): d[i * 7] = i
        return False
for i in range(10):
    try: d[H(i)] = i
    except Exception as e: print(type(e).__name__)
    try: H(i) in d
    except Exception as e: print(type(e).__name__)
    try: d.pop(H(i), None)
    except Exception as e: print(type(e).__name__)
s = set(range(30))
class HS(H):
    def __eq__(self, o):
        s.clear(); s.update(range(100)); return False
for i in range(10):
    try: s.add(HS(i)); HS(i) in s; s.discard(HS(i))
    except Exception as e: print(type(e).__name__)
print(len(d), len(s))
