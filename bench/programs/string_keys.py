# Dictionaries of string keys made one by one: "key0", "key1", ... (keys that
# differ only in their last characters, so their texts hash alike), each
# looked up ten times by an equal string made afresh. A large table of
# 10,000 keys, then many small ones of 1,000: growth, hashing and probing.


def fill_and_probe(n):
    d = {}
    for i in range(n):
        d["key%d" % i] = i
    total = 0
    for _ in range(10):
        for i in range(n):
            total += d["key%d" % i]
    return total


def rounds(n, count):
    return sum(fill_and_probe(n) for _ in range(count))


LARGE = 10000  # emulated target: 300
SMALL = 1000  # emulated target: 60
print(rounds(LARGE, 5), rounds(SMALL, 50))
