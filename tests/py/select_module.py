# select.select and poll objects over in-memory streams, which are always
# ready: masks, results, one-shot ipoll, the reused result tuple, a closed
# stream, timeouts, changes between ipoll and its iteration, and the errors.
import io
import select
import time

print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)
a, b = io.BytesIO(b"abc"), io.StringIO("text")
print(select.select([], [], [], 0))
r, w, x = select.select([a], [a, b], [b], 0.5)
print(r == [a], sorted(map(id, w)) == sorted(map(id, [a, b])), x)
print(select.select((a,), (), ())[0] == [a])

p = select.poll()
print(p.poll(0))
p.register(a)
p.register(b, select.POLLIN)
print(sorted(ev for obj, ev in p.poll(0)))
p.register(b, select.POLLOUT)  # again: the mask is replaced
p.modify(a, select.POLLIN)
print(sorted(ev for obj, ev in p.poll()))
p.unregister(b)
p.unregister(b)  # unknown: nothing happens
print(p.poll(-1) == [(a, select.POLLIN)])

# ipoll: the poll object itself, giving one tuple again and again; one-shot
# clears the mask of each object it gives.
p.register(b)
seen = []
for pair in p.ipoll(0, 1):
    seen.append((pair, pair[0], pair[1]))
print(len(seen), seen[0][0] is seen[1][0], sorted(ev for _, _, ev in seen))
print(list(p.ipoll(0)), p.poll(0))
p.modify(a, select.POLLIN | select.POLLOUT)
print(p.poll(0) == [(a, 5)])

# Changing the set between ipoll and the iteration ends the iteration early.
p.modify(b, select.POLLIN)
it = p.ipoll(0)
p.unregister(a)
p.unregister(b)
print(list(it))
p.register(a)
it = p.ipoll(0)
for n in range(8):
    p.register(io.BytesIO())
print(len(list(it)) <= 1)

# A closed stream answers "invalid" (32), which select counts as another
# condition.
c = io.BytesIO()
c.close()
print(select.select([c], [], [], 0)[2] == [c])
q = select.poll()
q.register(c)
print(q.poll(0) == [(c, 32)])

# Timeouts: an empty set waits them out (30 ms by a clock of 1/1024 s
# ticks, so at least 28 ms by the nanosecond clock).
for call in (lambda: select.select([], [], [], 0.03), lambda: select.poll().poll(30),
             lambda: list(select.poll().ipoll(30))):
    start = time.monotonic_ns()
    print(call(), time.monotonic_ns() - start >= 28000000)

def error(fn, *args):
    try:
        fn(*args)
    except Exception as e:
        print(type(e).__name__, e.args)

error(p.register, 5)
error(p.register, object())
error(select.select, [a, "text"], [], [])
error(p.modify, io.BytesIO(), 1)
error(p.poll, "soon")
error(select.select, [], [], [], float("nan"))
error(select.select, [], [], [], "soon")
error(select.select, 5, [], [])
error(select.select, [], [])
