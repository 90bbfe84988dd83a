l=[1,2,3]
class E:
    def __eq__(s,o):
        l.clear(); return False
l=[E() for i in range(10)]
print(E() in l, l.count(1))
try: l.index(5)
except ValueError: pass
try: l.remove(E())
except ValueError: pass
