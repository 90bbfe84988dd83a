# Dictionaries of string keys made one by one: "key0", "key1", ... (keys that
# differ only in their last characters, so their hashes lie close together),
# each looked up ten times by an equal string made afresh. A large table of
# 10,000 keys, then many small ones of 1,000: growth, hashing and probing.


def fill_and_probe(n, rounds):
    total = 0
    for _ in range(rounds):
        d = {}
        for i in range(n):
            d["key%d" % i] = i
        for _ in range(10):
            for i in range(n):
                total += d["key%d" % i]
        d = None
    return total


LARGE = 10000  # emulated target: 1000
SMALL = 1000  # emulated target: 200
print(fill_and_probe(LARGE, 5), fill_and_probe(SMALL, 50))
