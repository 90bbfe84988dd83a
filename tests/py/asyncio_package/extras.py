# What the board's package has beyond CPython's asyncio, or does its own
# way: sleep_ms and wait_for_ms, the tick helpers, the exception handler for
# an error nobody awaited, a loop with nothing left to run, tasks that wait
# on each other or on themselves, data and state assigned from Python, and
# streams over in-memory files.
import io
import sys

sys.path.append(sys.path[0] + "/../../../python/lib")
import asyncio


def show(e):
    print("  ", type(e).__name__ + ":", e)


print("ticks")
print(asyncio.ticks_add(0x1FFFFFFF, 1), asyncio.ticks_add(5, -10) == 0x1FFFFFFB)
print(asyncio.ticks_diff(3, 0x1FFFFFFE), asyncio.ticks_diff(0x1FFFFFFE, 3), asyncio.ticks_diff(7, 7))
start = asyncio.ticks()


async def short(ms, value):
    await asyncio.sleep_ms(ms)
    return value


async def main():
    print(await asyncio.wait_for_ms(short(5, "in time"), 200))
    try:
        await asyncio.wait_for_ms(short(500, "late"), 20)
    except asyncio.TimeoutError as e:
        print("timed out", type(e) is TimeoutError)
    print(await asyncio.wait_for_ms(short(1, "no limit"), None))


asyncio.run(main())
print(0 < asyncio.ticks_diff(asyncio.ticks(), start) < 400)

print("an error nobody awaits")


async def fails():
    raise ValueError("nobody saw this")


async def spawn_failure():
    t = asyncio.create_task(fails())
    await asyncio.sleep_ms(5)
    print("awaited later:", await t)


seen = []
loop = asyncio.get_event_loop()
loop.set_exception_handler(lambda loop, context: seen.append((context["message"], str(context["exception"]))))
asyncio.run(spawn_failure())
print(seen, loop.get_exception_handler() is not None)
loop.set_exception_handler(None)

print("nothing left to run")


async def forgotten():
    await asyncio.Event().wait()


for coro in (forgotten(),):
    try:
        asyncio.run(coro)
    except RuntimeError as e:
        show(e)
try:
    asyncio.create_task(5)
except TypeError as e:
    show(e)

print("tasks waiting on each other")


async def wait_on(box):
    await asyncio.sleep_ms(1)
    return await box[0]


async def cycle():
    a_box, b_box = [None], [None]
    a = asyncio.create_task(wait_on(a_box))
    b = asyncio.create_task(wait_on(b_box))
    a_box[0], b_box[0] = b, a
    await asyncio.sleep_ms(10)
    try:
        a.cancel()
    except RuntimeError as e:
        show(e)
    print(a.done(), b.done())


try:
    asyncio.run(cycle())
except RuntimeError as e:
    show(e)


async def waits_on_itself():
    await asyncio.current_task()


try:
    asyncio.run(waits_on_itself())
except RuntimeError as e:
    show(e)

print("assigned from Python")


async def victim(event):
    await event.wait()
    return "victim done"


async def hostile():
    event = asyncio.Event()
    t = asyncio.create_task(victim(event))
    await asyncio.sleep_ms(1)
    # It no longer says where it waits: the cancellation is arranged, but
    # waking it from the event's queue clears it again.
    t.data = None
    print(t.cancel())
    t.data = 12
    print(t.cancel())
    event.set()
    print(await t)
    w = asyncio.create_task(short(1, "w"))
    w.state = "nonsense"
    try:
        await w
    except RuntimeError as e:
        show(e)
    await asyncio.sleep_ms(5)
    print(w.done(), w.state)


asyncio.run(hostile())

print("streams over memory")


async def streams():
    r = asyncio.StreamReader(io.BytesIO(b"line one\nline two\nrest"))
    print(await r.readline(), await r.read(4), await r.readexactly(5))
    print(await r.read(), await r.read(), await r.readline())
    try:
        await r.readexactly(1)
    except EOFError:
        print("EOFError")
    t = asyncio.StreamReader(io.StringIO("text\nmore"))
    print(repr(await t.readline()), repr(await t.read()))
    out = io.BytesIO()
    w = asyncio.StreamWriter(out, {"peer": "memory"})
    w.write("héllo ")
    w.write(b"bytes")
    await w.drain()
    print(out.getvalue(), w.get_extra_info("peer"), w.get_extra_info("none", 0))
    async with asyncio.StreamWriter(io.BytesIO()) as w2:
        w2.write(b"x")
    try:
        w2.s.getvalue()
    except ValueError:
        print("closed on leaving")


asyncio.run(streams())
