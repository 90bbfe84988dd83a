# The random module's refusals: bad bit counts, empty or unreachable ranges,
# a zero step, empty sequences, and spans one draw cannot cover.
import random


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


random.seed(5)
for k in (-1, 33, 2 ** 40, 1.5):
    attempt(random.getrandbits, k)
attempt(random.getrandbits, 0)
for args in [(0,), (5, 5), (7, 3), (0, 10, 0), (0, 10, -1), (10, 0, 3), (2 ** 64,), (0, 2 ** 32 + 1),
             (-2 ** 63, 2 ** 63 - 1), (-2 ** 63, 2 ** 63 - 1, -1), (0, 2 ** 33, 2), ('a',), (0, 1, 2, 3)]:
    attempt(random.randrange, *args)
attempt(random.randrange, 0, 2 ** 32)
for args in [(4, 3), (0, 2 ** 63 - 1), (0, 2 ** 32), (1.0, 2)]:
    attempt(random.randint, *args)
for seq in ([], '', (), b''):
    attempt(random.choice, seq)
attempt(random.choice, 5)
attempt(random.seed, 'x')
attempt(random.uniform, 'a', 1)
random.seed(1)
values = [random.random() for _ in range(2000)]
print(min(values) >= 0.0, max(values) < 1.0)
