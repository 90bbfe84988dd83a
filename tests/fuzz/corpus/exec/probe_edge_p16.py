d={}
class H:
    def __hash__(s): d.clear(); return 1
    def __eq__(s,o): d.clear(); return False
for i in range(20): d[H()]=i
print(len(d))
