# Many suspended tasks at once, waiting on an event, on each other and on
# sleeps, with collections in between: all of them end with the right
# results.
import gc
import sys

sys.path.append(sys.path[0] + "/../../../python/lib")
import asyncio

COUNT = 300


async def member(i, event, box):
    await event.wait()
    await asyncio.sleep(0.001 * (i % 7))
    box.append(i)
    return [i] * (i % 3)


async def chained(previous, i):
    value = await previous if previous is not None else 0
    await asyncio.sleep(0)
    return value + i


async def main():
    event = asyncio.Event()
    box = []
    tasks = [asyncio.create_task(member(i, event, box)) for i in range(COUNT)]
    await asyncio.sleep(0.01)
    gc.collect()
    garbage = [[j] * 10 for j in range(200)]
    event.set()
    results = []
    for t in tasks:
        results.append(await t)
    gc.collect()
    print(len(box), sorted(box) == list(range(COUNT)), sum(len(r) for r in results))

    chain = None
    for i in range(100):
        chain = asyncio.create_task(chained(chain, i))
    gc.collect()
    print(await chain)

    gathered = await asyncio.gather(*[asyncio.sleep(0.001 * (i % 5), i) for i in range(COUNT)])
    print(gathered == list(range(COUNT)))


asyncio.run(main())
