# await inside list, set and dict comprehensions of a coroutine: the
# comprehension gives its collection (not a generator), each await suspends
# the coroutine, and exceptions pass both ways through it. An await in a
# comprehension in a class body or at module level, and a yield in any
# comprehension, do not compile.


class Value:
    # Suspends once, then gives v (raises it when it is an exception).
    def __init__(self, v):
        self.v = v

    def __await__(self):
        got = yield "tick"
        if isinstance(self.v, Exception):
            raise self.v
        return self.v if got is None else got


def run(coroutine, sends=()):
    sends = list(sends)
    ticks = 0
    try:
        while True:
            coroutine.send(sends.pop(0) if sends else None)
            ticks += 1
    except StopIteration as stop:
        return stop.value, ticks


async def each():
    lists = [await Value(i) for i in range(3)]
    sets = {await Value(i % 2) for i in range(3)}
    dicts = {await Value(i): await Value(i * i) for i in range(4) if await Value(i % 3)}
    nested = [[await Value(i + j) for j in range(2)] for i in range(2)]
    plain = [x * 2 for x in await Value([5, 6])]
    return lists, sorted(sets), sorted(dicts.items()), nested, plain


print(run(each()))
# A value sent in arrives as the awaited result inside the comprehension.
async def sent():
    return [await Value(0) for i in range(3)]


print(run(sent(), [None, "a", "b", "c"]))


async def failing():
    try:
        return [await Value(ValueError(i)) if i == 1 else i for i in range(3)]
    except ValueError as e:
        return "caught %s" % e


print(run(failing()))

# throw and close reach the awaitable through the comprehension.
c = each()
print(c.send(None))
try:
    c.throw(KeyError("thrown"))
except KeyError as e:
    print("KeyError", e.args)
c = each()
c.send(None)
c.close()
print("closed")

for source in (
    "[await x for x in y]\n",
    "async def f():\n    class C:\n        a = [await x for x in y]\n",
    "def f():\n    return [(yield x) for x in y]\n",
    "def f():\n    return ((yield x) for x in y)\n",
    "def f():\n    return {x: (yield) for x in y}\n",
):
    try:
        compile(source, "source", "exec")
        print("compiled")
    except SyntaxError:
        print("SyntaxError")
