# Function calls with positional and keyword arguments, and a closure.
def add(a, b, c=1):
    return a + b + c


def make(k):
    def inner(x):
        return x * k
    return inner


triple = make(3)
total = 0
for i in range(3000):
    total = add(total, triple(i), c=i & 1)
print(total)
