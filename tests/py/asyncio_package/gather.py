# Exceptions through gather: the first to fail (in time, not in argument
# order) reaches the caller while the others run on; return_exceptions
# gathers them as results; a cancelled member; gather inside gather;
# cancelling the gathering cancels its members.
import sys

sys.path.append(sys.path[0] + "/../../../python/lib")
import asyncio

log = []


async def work(name, seconds, fail=False):
    try:
        await asyncio.sleep(seconds)
    except asyncio.CancelledError:
        log.append(name + " cancelled")
        raise
    if fail:
        log.append(name + " fails")
        raise ValueError(name)
    log.append(name + " done")
    return name


async def main():
    print(await asyncio.gather())
    print(await asyncio.gather(work("a", 0.03), work("b", 0.01), work("c", 0.02)))
    try:
        await asyncio.gather(work("slow-fail", 0.1, True), work("fast-fail", 0.02, True), work("ok", 0.05))
    except ValueError as e:
        print("gather raised", e)
    await asyncio.sleep(0.15)  # the others ran on
    results = await asyncio.gather(work("d", 0.01), work("e", 0.02, True), return_exceptions=True)
    print([type(r).__name__ + ":" + str(r) for r in results])

    t = asyncio.create_task(work("member", 1))
    other = asyncio.create_task(work("other", 0.02))
    await asyncio.sleep(0.01)
    t.cancel()
    try:
        await asyncio.gather(t, other)
    except asyncio.CancelledError:
        print("gather of a cancelled member raised CancelledError")
    print([type(r).__name__ for r in await asyncio.gather(t, other, return_exceptions=True)])

    print(await asyncio.gather(asyncio.gather(work("f", 0.01), work("g", 0.02)), work("h", 0.01)))

    async def gathering():
        return await asyncio.gather(work("m1", 1), work("m2", 1))

    g = asyncio.create_task(gathering())
    await asyncio.sleep(0.01)
    g.cancel()
    try:
        await g
    except asyncio.CancelledError:
        print("cancelled gathering")
    await asyncio.sleep(0.01)


asyncio.run(main())
for line in log:
    print(line)
