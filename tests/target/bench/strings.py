# String building, formatting, splitting and joining.
parts = []
for i in range(1000):
    parts.append("item%d=%s" % (i, str(i * i)))
text = ",".join(parts)
fields = text.split(",")
print(len(text), len(fields), fields[500])
