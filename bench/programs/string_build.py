# String building, formatting and methods.
parts = []
for i in range(10000):
    parts.append("item%d" % i)
text = ",".join(parts)
count = 0
for piece in text.split(","):
    if piece.endswith("7"):
        count += 1
s = ""
for i in range(3000):
    s += str(i % 10)
print(len(text), count, len(s), text[:20].upper(), "{}-{}".format(count, len(s)))
