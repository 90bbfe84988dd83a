seed = 12345


def rand(bits):
    global seed
    value = 0
    for _ in range((bits + 29) // 30):
        seed = (seed * 1103515245 + 12345) % 2147483648
        value = (value << 30) | (seed >> 1)
    return value >> (((bits + 29) // 30) * 30 - bits)


def operand():
    v = rand(rand(9) + 1)
    if rand(1):
        v = -v
    return v


for i in range(300):
    a = operand()
    b = operand() or 7
    print(a + b, a - b, a * b, a // b, a % b, divmod(a, b))
    print(a & b, a | b, a ^ b, ~a, a < b, a == b, a >= b)
    s = rand(7)
    print(a << s, a >> s, -abs(a) >> s)
    print(pow(a, rand(4)), pow(a, abs(b), 1000000007), pow(a, rand(8) + 1, -99991))
    print(int(str(a)), int(hex(a), 16), int(oct(a), 0), int(bin(b), 0), hex(a), oct(b), bin(a))
    print(hash(a) == hash(a + 0), a.bit_length(), abs(a).to_bytes(80, 'little') == abs(a).to_bytes(80, 'little'))
    print(int.from_bytes(abs(a).to_bytes(80, 'big'), 'big') == abs(a))
