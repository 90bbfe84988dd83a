# io.StringIO and io.BytesIO where they agree with CPython: reads of every
# size, lines, seeks from each end, writes over, at and past the end,
# readinto, iteration, print(file=), and the with statement.
import io

text = 'first line\nsecond\n\nlast'
s = io.StringIO(text)
print(repr(s.read(5)), s.tell(), repr(s.readline()), repr(s.readline(3)), repr(s.readline()))
print(s.readlines(), repr(s.read()), repr(s.readline()), s.tell())
print(s.seek(0), list(s), s.seek(6), repr(s.read(4)), s.seek(0, 2), repr(s.read(1)))
print(s.seek(len(text) - 3), repr(s.read()), s.tell(), s.getvalue() == text)
print(repr(io.StringIO().read()), repr(io.StringIO('abc').read(0)), repr(io.StringIO('abc').read(-1)))

s = io.StringIO()
print(s.write('hello'), s.write(' world'), s.tell(), s.getvalue())
s.seek(0)
print(s.write('J'), s.getvalue(), s.read(), s.tell())
s.seek(2)
print(s.write('LLO WORLD!!'), s.getvalue())
print(io.StringIO('abc').getvalue(), io.StringIO().getvalue() == '')

data = bytes(range(48, 58))
b = io.BytesIO(data)
buf = bytearray(4)
print(b.readinto(buf), buf, b.read(3), b.seek(-2, 2), b.read(), b.read(), b.tell())
print(b.seek(1), b.readinto(memoryview(buf)[1:3]), buf, b.readinto(bytearray(0)), b.tell())
print(b.seek(-2, 1), b.seek(-100, 1), b.seek(3, 1), b.seek(50), b.read(), b.tell())
print(b.seek(8), b.readinto(buf), buf, b.readinto(buf))
b = io.BytesIO(b'ab')
b.seek(5)
print(b.write(b'c'), b.getvalue(), b.tell())
b.seek(1)
print(b.write(bytearray(b'XYZWV')), b.getvalue(), len(b.getvalue()))
print(b.write(memoryview(b'--')), b.write(b''), b.getvalue())
print(io.BytesIO(bytearray(b'copy')).read(), io.BytesIO(memoryview(b'view')[1:]).read())
shared = bytearray(b'orig')
b = io.BytesIO(shared)
shared[0] = 0x4f
print(b.getvalue(), shared)
lines = io.BytesIO(b'one\ntwo\r\nthree')
print(lines.readline(), lines.readline(2), lines.readline(), lines.readline(), lines.readline())
print(list(io.BytesIO(b'x\ny\n')), io.BytesIO(b'p\nq').readlines(), list(io.BytesIO(b'')))

out = io.StringIO()
print('a', 1, [2], sep='|', end='!\n', file=out)
print(file=out)
print('done', file=out)
print(repr(out.getvalue()))

with io.BytesIO(b'managed') as f:
    print(f.read(3))
for op in (lambda: f.read(), lambda: f.write(b'x'), lambda: f.getvalue(), lambda: f.seek(0), lambda: f.tell()):
    try:
        op()
        print('no error')
    except ValueError:
        print('closed')
f.close()

s = io.StringIO('a\nb\n')
it = iter(s)
print(it is s, next(it), next(it), list(s))
