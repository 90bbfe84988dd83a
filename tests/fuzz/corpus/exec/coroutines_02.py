class Sleep:
    def __init__(self, n):
        self.n = n

    def __await__(self):
        for _ in range(self.n):
            yield "sleep"
        return self.n


class Cancelled(Exception):
    pass


log = []


async def add(a, b):
    await Sleep(1)
    return a + b


async def worker(name, n):
    total = 0
    for i in range(n):
        slept = await Sleep(i % 2)
        total += await add(i, slept)
        log.append((name, i))
    return total


async def guarded():
    try:
        await Sleep(3)
    except Cancelled:
        return "cancelled cleanly"
    return "not cancelled"


c = guarded()
async def with_cleanup():
    try:
        await worker("c", 10)
    finally:
        print("cleanup after close")


c = with_cleanup()
c.send(None)
c.send(None)
c.close()
try:
    c.send(None)
except (StopIteration, RuntimeError):
    print("closed coroutine is finished")

async def bad():
    await 5


try:
    bad().send(None)
except (TypeError, AttributeError):
    print("not awaitable")
