# zlib.decompress: results are bytearrays; damage is a ValueError whose one
# argument is a status (-3 corrupt or truncated, -4 checksum). The peer test
# (tests/peers/zlib_peer.py) compares the decoding itself with CPython.
import zlib

print(zlib.__name__)
hello = b'x\x9c\xcbH\xcd\xc9\xc9\x07\x00\x06,\x02\x15'  # zlib.compress(b'hello')
r = zlib.decompress(hello)
print(type(r).__name__, r)
r[0] = 72  # the result is the caller's to change
print(r)
print(zlib.decompress(b'\x03\x00', -15))  # raw DEFLATE of nothing
print(zlib.decompress(hello, 15, 1))      # the third argument is ignored
print(zlib.decompress(memoryview(b'??' + hello)[2:]))
for data, wbits in ((hello[:-1] + b'\x14', 0), (bytes(range(7, 200, 3)), 0), (hello[:6], 0), (b'', -15), (hello, 31)):
    try:
        zlib.decompress(data, wbits)
    except ValueError as e:
        print('ValueError', e.args)
