# The console's output streams are always ready to write: poll and select
# report sys.stdout and sys.stderr writable at once, also when they wait
# without a timeout.
import select
import sys

p = select.poll()
p.register(sys.stdout)
p.register(sys.stderr, select.POLLOUT)
print(sorted(events for _, events in p.poll(0)))
print(sorted(events for _, events in p.poll()))
r, w, x = select.select([], [sys.stdout, sys.stderr], [], 0)
print(r, sorted(map(id, w)) == sorted(map(id, [sys.stdout, sys.stderr])), x)
print(select.select([], [sys.stdout], [])[1] == [sys.stdout])
