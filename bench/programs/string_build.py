# String building, formatting and methods.
for _round in range(120):
    parts = []
    for i in range(10000):
        parts.append("item%d" % i)
    text = ",".join(parts)
    parts = None
    count = 0
    for piece in text.split(","):
        if piece.endswith("7"):
            count += 1
    s = ""
    for i in range(3000):
        s += str(i % 10)
    result = (len(text), count, len(s), text[:20].upper(), "{}-{}".format(count, len(s)))
    text = s = None
print(*result)
