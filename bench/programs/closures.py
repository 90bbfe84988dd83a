# Closures and nested function calls.
def make_adder(n):
    def add(x):
        return x + n
    return add

def compose(f, g):
    return lambda x: f(g(x))

adders = [make_adder(i) for i in range(10)]
total = 0
for i in range(900000):
    f = compose(adders[i % 10], adders[(i + 3) % 10])
    total += f(i)
print(total)
