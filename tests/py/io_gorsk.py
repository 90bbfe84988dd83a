# In-memory streams where the board differs from CPython: positions and
# write counts are in bytes, sizes of text reads in characters, seeks that
# CPython refuses, the errors (OSError with the errno) and the repr.
import io


def show(f):
    try:
        print(repr(f()))
    except OSError as e:
        print('OSError:', e.errno if e.errno is not None else e)
    except Exception as e:
        print(type(e).__name__ + ':', e)


# A text read counts characters although the position counts bytes.
s = io.StringIO('\u00e9a\u20acb\U0001f600c')
print(s.read(2), s.tell(), s.read(2), s.tell(), s.read(1), s.tell(), repr(s.read()))
s = io.StringIO('\u00e9\u00e9\u00e9\n')
print(s.readline(2), s.tell(), repr(s.readline()))
s = io.StringIO()
print(s.write('\u00e9'), s.write('x'), s.tell(), s.getvalue())
s.seek(-1, 2)
print(s.read(), s.seek(-100, 1), s.seek(1, 1))

# Seeks: negative absolute positions are refused, relative ones stop at 0;
# a write at the end of the address space does not fit.
show(lambda: io.BytesIO(b'abc').seek(-1))
show(lambda: io.BytesIO(b'abc').seek(0, 3))
b = io.BytesIO()
b.seek(2**31 - 1)
b.seek(2**31 - 1, 1)
print(b.tell())
show(lambda: b.write(b'xy'))
print(b.tell(), len(b.getvalue()))
show(lambda: io.BytesIO(-1))
show(lambda: io.BytesIO(5.0))
show(lambda: io.StringIO('a', 'b'))
print(io.BytesIO(64).getvalue(), io.StringIO(b'bytes in').getvalue(), io.BytesIO('text in').getvalue())
show(lambda: io.StringIO(b'\xff').getvalue())
show(lambda: io.BytesIO(b'abc').write('text'))

# Closed streams: everything but close and flush raises.
c = io.StringIO('x')
c.close()
for name in ('read', 'readline', 'readlines', 'getvalue', 'tell'):
    show(getattr(c, name))
show(lambda: c.write('y'))
show(lambda: c.seek(0))
print(c.close(), c.flush())

# The stream methods need the stream protocol.
show(lambda: print('x', file=5))
r = repr(io.StringIO())
print(r.startswith('<io.StringIO 0x') and r.endswith('>'), repr(io.BytesIO())[:13])
print(io.open is open, io.StringIO, io.BytesIO)
