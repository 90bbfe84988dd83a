l=list(range(100))
class K:
    def __init__(s,v): s.v=v
    def __lt__(s,o):
        l.clear(); return s.v<o.v
l=[K(i) for i in range(50)]
l.sort()
print(len(l))
