# A class keeps the dictionary it was made from: keys added to that
# dictionary later are seen by instances that used the class before.
log = []
ns = {"size": property(lambda self: 1)}
K = type("K", (), ns)
k = K()
k.a = 1
print(k.a, k.size)
try:
    k.b
except AttributeError:
    print("no b")
ns["__setattr__"] = lambda self, name, value: log.append((name, value))
ns["__getattr__"] = lambda self, name: "got " + name
k.a = 2
print(k.a, k.b, log)
