# Inserting, looking up and deleting dictionary entries.
for _round in range(50):
    d = {}
    for i in range(20000):
        d[i * 3] = i
    hits = 0
    for i in range(60000):
        if i in d:
            hits += d[i]
    for i in range(0, 60000, 6):
        del d[i]
    words = {}
    for w in ("alpha beta gamma delta alpha beta alpha " * 400).split():
        words[w] = words.get(w, 0) + 1
    result = (hits, len(d), sorted(words.items()))
    d = words = None
print(*result)
