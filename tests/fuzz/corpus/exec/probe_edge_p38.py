x = lambda: (yield)
g = x(); next(g); 
try: g.send(1)
except StopIteration: print('stop')
async def co(): await co2()
async def co2(): pass
c = co()
try: c.send(1)
except TypeError as e: print(e)
try: c.send(None)
except StopIteration: print('done')
try: c.send(None)
except (StopIteration, RuntimeError) as e: print(type(e))
