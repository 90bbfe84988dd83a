# bytearray and BytesIO against list models under a fixed pseudo-random
# sequence of operations: slice stores that grow, shrink and read their own
# storage or views of it, deletions, appends, extends and repeats while
# views are held; writes past the end, seeks, reads, readinto and readline.
# (CPython refuses to resize a bytearray while a view exists, so the output
# is checked against its expected file.)
import io

seed = 12345
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    return (seed >> 16) % n if n > 0 else 0

b = bytearray(b'start')
model = list(b'start')
views = []
for step in range(3000):
    op = rnd(9)
    n = len(model)
    i = rnd(n + 3) - 1
    j = rnd(n + 3) - 1
    if op == 0:
        src = bytes(rnd(256) for k in range(rnd(12)))
        b[i:j] = src
        model[i:j] = list(src)
    elif op == 1:
        b[i:j] = b
        model[i:j] = list(model)
    elif op == 2:
        v = memoryview(b)[j:]
        copy = list(model[j:])
        b[i:i] = v
        model[i:i] = copy
    elif op == 3:
        del b[i:j]
        del model[i:j]
    elif op == 4:
        b.append(step & 255)
        model.append(step & 255)
    elif op == 5:
        b.extend(b)
        model.extend(list(model))
    elif op == 6:
        k = rnd(3)
        b *= k
        model *= k
    elif op == 7:
        views.append(memoryview(b))
        if len(views) > 5:
            views.pop(0)
    else:
        b.extend(memoryview(b)[i:])
        model.extend(model[i:])
    if len(model) > 2000:
        del b[100:]
        del model[100:]
    if list(b) != model:
        print('mismatch at', step, op)
        break
for v in views:
    bytes(v)
print(len(b), list(b) == model)

seed = 777
f = io.BytesIO(b'init')
model = list(b'init')
pos = 0
for step in range(6000):
    op = rnd(6)
    if op == 0:
        data = bytes(rnd(256) for k in range(rnd(9)))
        f.write(data)
        if data and pos > len(model):
            model.extend([0] * (pos - len(model)))
        model[pos:pos + len(data)] = list(data)
        pos += len(data)
    elif op == 1:
        p = rnd(len(model) + 10)
        f.seek(p)
        pos = p
    elif op == 2:
        n = rnd(10)
        got = f.read(n)
        want = bytes(model[pos:pos + n]) if pos < len(model) else b''
        pos += len(want)
        if got != want:
            print('read mismatch', step); break
    elif op == 3:
        buf = bytearray(rnd(8))
        got = f.readinto(buf)
        want = model[pos:pos + len(buf)] if pos < len(model) else []
        pos += len(want)
        if got != len(want) or list(buf[:got]) != want:
            print('readinto mismatch', step); break
    elif op == 4:
        line = f.readline()
        rest = model[pos:] if pos < len(model) else []
        k = rest.index(10) + 1 if 10 in rest else len(rest)
        pos += k
        if list(line) != rest[:k]:
            print('readline mismatch', step); break
    else:
        d = rnd(20) - 10
        p = f.seek(d, 1)
        pos = max(0, pos + d)
    if f.tell() != pos:
        print('pos mismatch', step, f.tell(), pos); break
    if len(model) > 3000:
        f = io.BytesIO(bytes(model[:50]))
        model = model[:50]
        pos = 0
print(len(model), list(f.getvalue()) == model)
