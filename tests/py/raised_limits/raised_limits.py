# Run as gorsk --heap 3000000 --pystack 16384: more memory and a deeper
# Python stack than the board's, as the options ask.
s = "x" * 2_000_000
print(len(s))
s = None


def down(n):
    return n if n == 0 else 1 + down(n - 1)


print(down(300))
