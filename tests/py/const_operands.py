# Integer constants at the edges of their one-, two- and three-byte operand
# encodings (sign in bit 6 of the first byte), loaded one by one.
def edges():
    return [0, 1, -1, 47, 48, -16, -17, 63, 64, -64, -65, 127, 128, -128, -129,
            1000, -1000, 8191, 8192, -8192, -8193, 1048575, 1048576, -1048576,
            -1048577, 134217727, 134217728, -134217728, -134217729]


print(edges())
x = 5
print(x + 8191, x - 8192, x * -8193, x + 1048576, x - 1048577)
