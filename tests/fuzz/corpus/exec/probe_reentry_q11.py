l = [1, 2, 3]
for x in l:
    if len(l) < 10000: l.append(x)
print(len(l))
l = [1, 2, 3]
def g():
    for i in range(100):
        l.append(i)
        yield i
l.extend(g())
print(len(l))
l[1:3] = g()
print(len(l))
d = {1: 2, 3: 4}
try:
    for k, v in d.items(): d.pop(k)
except RuntimeError as e: print(e)
ks = d.keys(); d.clear(); d.update({i: i for i in range(100)})
print(len(list(ks)), 5 in ks)
