async def a(): return 1
async def b():
    return await a() + await a()
c = b()
try:
    while True: c.send(None)
except StopIteration as e: print(e.value)
class Aw:
    def __await__(s):
        yield 1
        return 7
async def d():
    return await Aw()
x = d()
print(x.send(None))
try: x.send(None)
except StopIteration as e: print(e.value)
class Bad:
    def __await__(s): return 5
async def e():
    await Bad()
try: e().send(None)
except TypeError as ex: print(ex)
async def f():
    async with Ctx() as q:
        return q
class Ctx:
    async def __aenter__(s): return 3
    async def __aexit__(s, *a): return False
try: f().send(None)
except StopIteration as ex: print(ex.value)
async def g():
    async for i in AI():
        print(i)
class AI:
    def __aiter__(s): s.n = 0; return s
    async def __anext__(s):
        s.n += 1
        if s.n > 3: raise StopAsyncIteration
        return s.n
try: g().send(None)
except StopIteration: pass
except NameError as ex: print(ex)
