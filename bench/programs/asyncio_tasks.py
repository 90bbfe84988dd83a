# Task switching: tasks that hand over to each other through sleep(0), an
# Event and a Lock, on the board's asyncio package (python3 runs its own).
import sys

sys.path.append(sys.path[0] + "/../../python/lib")
import asyncio

ROUNDS = 9000


async def spinner(counts, i):
    for n in range(ROUNDS):
        await asyncio.sleep(0)
        counts[i] += 1


async def ping(event_in, event_out, rounds):
    for n in range(rounds):
        await event_in.wait()
        event_in.clear()
        event_out.set()


async def locked(lock, shared):
    for n in range(ROUNDS // 3):
        async with lock:
            shared[0] += 1
            await asyncio.sleep(0)


async def main():
    counts = [0] * 8
    await asyncio.gather(*[spinner(counts, i) for i in range(8)])
    a, b = asyncio.Event(), asyncio.Event()
    a.set()
    await asyncio.gather(ping(a, b, ROUNDS), ping(b, a, ROUNDS))
    lock, shared = asyncio.Lock(), [0]
    await asyncio.gather(*[locked(lock, shared) for i in range(4)])
    print(sum(counts), shared[0])


asyncio.run(main())
