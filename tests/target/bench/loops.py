# Integer loop: the interpreter's dispatch and small-int arithmetic.
total = 0
for i in range(20000):
    total += i * 3 % 7
print(total)
