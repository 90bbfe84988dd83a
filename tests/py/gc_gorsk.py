# gc on the board: collect, the automatic collection switch and the memory
# figures (checked as ranges: they depend on the heap and the build).
import gc

print(gc.collect(), gc.isenabled())
free, used = gc.mem_free(), gc.mem_alloc()
# The heap and what it may still grow by come out of the board's 1 MiB of RAM.
print(type(free), 0 < used < free, 500000 < free + used < 1 << 20)

# Garbage stays until a collection while collection is off.
gc.disable()
gc.collect()
before = gc.mem_alloc()
for i in range(20):
    junk = [i] * 250
print(gc.mem_alloc() - before >= 19 * 1000)
gc.collect()
# (A stale word on the machine stack may keep one or two lists alive.)
print(gc.mem_alloc() - before < 10 * 1000)

# With it off, an allocation that finds no room fails instead of collecting
# (once the heap can grow no further); an explicit collection makes room.
allocations = 0
try:
    while True:
        junk = [0] * 1000
        allocations += 1
except MemoryError:
    print("MemoryError", allocations > 100, gc.isenabled())
junk = None
gc.collect()
junk = [0] * 1000
gc.enable()
# Many times the heap's size in garbage, with no MemoryError.
for i in range(2000):
    junk = [0] * 1000
print("collected as it went")
