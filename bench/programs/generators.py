# A pipeline of generators: a source, filters and maps as generator
# expressions, a windowing generator, delegation and send-driven summing.
def numbers(n):
    i = 0
    while i < n:
        yield i
        i += 1

def windows(it, size):
    window = []
    for x in it:
        window.append(x)
        if len(window) == size:
            yield tuple(window)
            window = []

def chained(n):
    yield from numbers(n)
    yield from numbers(n // 2)

def accumulator():
    total = 0
    while True:
        v = yield total
        total += v

evens = (x for x in chained(1500000) if x % 2 == 0)
squares = (x * x % 1000 for x in evens)
acc = accumulator()
next(acc)
result = 0
for w in windows(squares, 4):
    result = acc.send(sum(w))
print(result)
