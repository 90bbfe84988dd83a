# Memory is the board's: a 985,872-byte port heap, from which the
# interpreter heap grows area by area. A string of 945,000 bytes fits in no
# area it can take (one block of the port heap's size would hold it); one of
# 900,000 does. A program that fails on the board for memory fails here too.
for n in (945_000, 900_000):
    try:
        s = "x" * n
        print(n, "fits", len(s))
    except MemoryError:
        print(n, "MemoryError")
    s = None

# Deep Python recursion ends in the 2,048-byte Python stack.
def down(n):
    return down(n + 1)


try:
    down(0)
except RuntimeError as e:
    print("RuntimeError:", e)
