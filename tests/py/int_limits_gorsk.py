# Integer work whose result cannot fit the heap is refused at once with
# MemoryError (the size is estimated first), and the parser folds powers and
# shifts only into constants of bounded size, leaving the rest to run time.
def too_big():
    return 7 ** 2 ** 40


ten, two, three, six = 10, 2, 3, 6
cases = [
    lambda: ten ** ten ** six,
    lambda: two ** two ** 40,
    lambda: (-three) ** (two ** 31 + 1),
    lambda: 10 ** 10 ** 6,
    too_big,
    lambda: 1 << 10 ** 9,
    lambda: two << two ** 40,
    lambda: 'a' * 10 ** 9,
    lambda: [None] * 10 ** 9,
]
for case in cases:
    try:
        case()
        print('computed')
    except MemoryError:
        print('MemoryError')
# What fits is still computed, folded or not.
print(2 ** 100, two ** 100 == 2 ** 100, (1 << 200) >> 199, len(str(three ** 2000)))
