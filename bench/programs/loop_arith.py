# A loop of small-integer arithmetic.
total = 0
i = 0
while i < 3000000:
    total = (total + i * 7 - (i >> 2)) % 1000003
    i += 1
print(total)
