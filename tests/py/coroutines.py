# Coroutines driven by a small round-robin loop: await on coroutines and on
# custom awaitables, results through StopIteration, exceptions thrown in,
# cancellation through close.


class Sleep:
    # Suspends the awaiting task for `n` rounds of the loop.
    def __init__(self, n):
        self.n = n

    def __await__(self):
        for _ in range(self.n):
            yield "sleep"
        return self.n


class Cancelled(Exception):
    pass


def run(tasks):
    # tasks: name -> coroutine. Steps each in turn (in name order, whatever
    # order the dict keeps) until all finish.
    results = {}
    order = sorted(tasks)
    rounds = 0
    while order:
        rounds += 1
        for name in list(order):
            try:
                tasks[name].send(None)
            except StopIteration as e:
                results[name] = e.value
                order.remove(name)
            except Exception as e:
                results[name] = "failed: %s %s" % (type(e).__name__, e)
                order.remove(name)
    return results, rounds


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


async def failing():
    await Sleep(2)
    raise ValueError("bad input")


async def guarded():
    try:
        await Sleep(3)
    except Cancelled:
        return "cancelled cleanly"
    return "not cancelled"


results, rounds = run({"a": worker("a", 3), "b": worker("b", 5), "f": failing()})
print(sorted(results.items()), rounds)
print(log)

# Throwing into a suspended coroutine reaches the awaiting frame, through
# the awaitable's generator.
c = guarded()
print(c.send(None))
try:
    c.throw(Cancelled())
except StopIteration as e:
    print(e.value)

# close on a coroutine suspended deep in an await chain runs its finally.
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

# Awaiting something that is not awaitable.
async def bad():
    await 5


try:
    bad().send(None)
except (TypeError, AttributeError):
    print("not awaitable")
