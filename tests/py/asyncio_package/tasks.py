# Tasks sleeping and waking in the order of their times, results through
# await (also of a task already done, twice), exceptions reaching the
# awaiting task, and the order in which new tasks first run.
import sys

sys.path.append(sys.path[0] + "/../../../python/lib")
import asyncio


async def sleeper(name, seconds, log):
    log.append(name + " starts")
    await asyncio.sleep(seconds)
    log.append(name + " wakes")
    return name.upper()


async def failing(seconds):
    await asyncio.sleep(seconds)
    raise ValueError("failed after %s" % seconds)


async def main():
    log = []
    tasks = [asyncio.create_task(sleeper(name, s, log)) for name, s in (("c", 0.15), ("a", 0.05), ("b", 0.1))]
    log.append("created")
    results = []
    for t in tasks:
        results.append(await t)
    print(log)
    print(results, [t.done() for t in tasks])
    print(await tasks[0], await tasks[0])

    # Taking turns with sleep(0).
    log = []

    async def turns(name):
        for i in range(3):
            log.append(name + str(i))
            await asyncio.sleep(0)

    await asyncio.gather(turns("x"), turns("y"), turns("z"))
    print(log)

    print(await asyncio.sleep(0.01, "result"))
    t = asyncio.create_task(failing(0.02))
    try:
        await t
    except ValueError as e:
        print("awaited task raised:", e)
    try:
        await t
    except ValueError as e:
        print("and again:", e)

    async def who():
        return asyncio.current_task()

    t = asyncio.create_task(who())
    print((await t) is t)
    return "main done"


print(asyncio.run(main()))
print(asyncio.run(sleeper("again", 0, [])))
