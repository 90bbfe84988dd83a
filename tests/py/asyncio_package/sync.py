# Event and Lock: waiters woken in order, waiting on a set event, clear;
# a lock held by one task at a time, taken in the order asked, with
# `async with`, and passed on when a waiter is cancelled.
import sys

sys.path.append(sys.path[0] + "/../../../python/lib")
import asyncio

log = []


async def wait_event(name, event):
    log.append(name + " waits")
    await event.wait()
    log.append(name + " sees the event")


async def locked_work(name, lock, seconds):
    log.append(name + " asks")
    async with lock:
        log.append(name + " holds")
        await asyncio.sleep(seconds)
        log.append(name + " releases")


async def main():
    event = asyncio.Event()
    print(event.is_set())
    tasks = [asyncio.create_task(wait_event(n, event)) for n in "abc"]
    await asyncio.sleep(0.01)
    log.append("set")
    event.set()
    print(event.is_set(), await event.wait())
    await asyncio.gather(*tasks)
    event.clear()
    print(event.is_set())
    t = asyncio.create_task(wait_event("d", event))
    await asyncio.sleep(0.01)
    event.set()
    await t

    lock = asyncio.Lock()
    print(lock.locked())
    await asyncio.gather(locked_work("x", lock, 0.02), locked_work("y", lock, 0.01), locked_work("z", lock, 0))
    print(lock.locked())
    try:
        lock.release()
    except RuntimeError:
        print("release of a free lock: RuntimeError")

    await lock.acquire()
    waiting = asyncio.create_task(locked_work("cancelled", lock, 0))
    after = asyncio.create_task(locked_work("after", lock, 0))
    await asyncio.sleep(0.01)
    waiting.cancel()
    await asyncio.sleep(0.01)
    lock.release()
    await after
    print(waiting.done(), lock.locked())


asyncio.run(main())
for line in log:
    print(line)
