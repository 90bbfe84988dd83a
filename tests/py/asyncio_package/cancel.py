# Cancellation: of a sleeping task, of one not started yet, of a task that
# awaits another (the awaited one is cancelled first), of one that catches
# the cancellation, twice, and of a done task; wait_for's time limit.
import sys

sys.path.append(sys.path[0] + "/../../../python/lib")
import asyncio

log = []


async def sleeper(name, seconds=10):
    log.append(name + " starts")
    try:
        await asyncio.sleep(seconds)
    except asyncio.CancelledError:
        log.append(name + " cancelled")
        raise
    log.append(name + " wakes")
    return name


async def waiter(name, inner):
    try:
        return await inner
    except asyncio.CancelledError:
        log.append(name + " sees the cancellation")
        raise


async def stubborn():
    try:
        await asyncio.sleep(10)
    except asyncio.CancelledError:
        log.append("stubborn ignores it")
    return "stubborn result"


async def outcome(task):
    try:
        return repr(await task)
    except asyncio.CancelledError:
        return "CancelledError"


async def main():
    t = asyncio.create_task(sleeper("sleeping"))
    await asyncio.sleep(0.01)
    print(t.cancel(), t.done())
    print(await outcome(t), t.done(), t.cancel())

    t = asyncio.create_task(sleeper("unstarted"))
    print(t.cancel())
    print(await outcome(t))

    inner = asyncio.create_task(sleeper("inner"))
    outer = asyncio.create_task(waiter("outer", inner))
    await asyncio.sleep(0.01)
    print(outer.cancel())
    print(await outcome(outer), inner.done())

    t = asyncio.create_task(stubborn())
    await asyncio.sleep(0.01)
    t.cancel()
    print(await outcome(t))

    t = asyncio.create_task(sleeper("twice"))
    await asyncio.sleep(0.01)
    print(t.cancel(), t.cancel())
    print(await outcome(t))

    print(await asyncio.wait_for(sleeper("quick", 0.01), 1))
    try:
        await asyncio.wait_for(sleeper("slow", 1), 0.05)
    except asyncio.TimeoutError:
        print("timed out")
    t = asyncio.create_task(sleeper("limited", 1))
    try:
        await asyncio.wait_for(t, 0.02)
    except TimeoutError:
        print("timed out, task done:", t.done())

    # Cancelling a task that waits in wait_for cancels what it waits for.
    t = asyncio.create_task(waiter("limiter", asyncio.wait_for(sleeper("deep", 1), 5)))
    await asyncio.sleep(0.01)
    t.cancel()
    print(await outcome(t))

    # A task cancelled while it waits on an event.
    event = asyncio.Event()

    async def event_waiter():
        try:
            await event.wait()
        except asyncio.CancelledError:
            log.append("event waiter cancelled")
            raise

    t = asyncio.create_task(event_waiter())
    await asyncio.sleep(0.01)
    t.cancel()
    print(await outcome(t))
    event.set()
    await asyncio.sleep(0.01)


asyncio.run(main())
for line in log:
    print(line)
