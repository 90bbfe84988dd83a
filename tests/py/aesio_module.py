# aesio.AES on bytearrays and memoryviews: the module's constants, the
# published cipher example, chaining, overlapping views and the errors. The
# peer test (tests/peers/aes_peer.py) checks every mode and key size
# against OpenSSL.
import aesio

print(aesio.__name__, aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
key = bytes(range(16))
plain = bytes.fromhex('00112233445566778899aabbccddeeff')
aes = aesio.AES(key)
print(aesio.AES.__name__, aes.mode)
out = bytearray(16)
aes.encrypt_into(plain, out)
print(out.hex())
back = bytearray(16)
aes.decrypt_into(out, back)
print(back == plain)

# CBC: two calls continue one chain; CTR: a partial block's key stream is dropped.
iv = bytes(range(100, 116))
data = bytes(range(32))
wholes = {}
for mode in (aesio.MODE_CBC, aesio.MODE_CTR):
    whole = bytearray(32)
    aesio.AES(key, mode, iv).encrypt_into(data, whole)
    wholes[mode] = whole
    pieces = bytearray(32)
    a = aesio.AES(key, mode, iv)
    a.encrypt_into(data[:16], memoryview(pieces)[:16])
    a.encrypt_into(data[16:], memoryview(pieces)[16:])
    print(mode, pieces == whole)
uneven = bytearray(32)
a = aesio.AES(key, aesio.MODE_CTR, iv)
a.encrypt_into(data[:10], memoryview(uneven)[:10])
a.encrypt_into(data[10:], memoryview(uneven)[10:])
print(uneven[:10] == wholes[aesio.MODE_CTR][:10], uneven[10:] == wholes[aesio.MODE_CTR][10:])

# Source and destination overlapping in one buffer: as if copied first.
for shift in (16, -16):
    buf = bytearray(range(64))
    start = 0 if shift > 0 else 16
    expected = bytearray(32)
    aesio.AES(key, aesio.MODE_CBC, iv).encrypt_into(bytes(buf[start:start + 32]), expected)
    view = memoryview(buf)
    aesio.AES(key, aesio.MODE_CBC, iv).encrypt_into(view[start:start + 32], view[start + shift:start + shift + 32])
    print(shift, buf[start + shift:start + shift + 32] == expected)

# The mode property keeps the key and the chain; rekey restarts them.
a = aesio.AES(key, aesio.MODE_CBC, iv)
first = bytearray(16)
a.encrypt_into(data[:16], first)
a.mode = aesio.MODE_CTR
a.mode = aesio.MODE_CBC
second = bytearray(16)
a.encrypt_into(data[16:], second)
print(first + second == wholes[aesio.MODE_CBC])
a.rekey(key, iv)
again = bytearray(16)
a.encrypt_into(data[:16], again)
print(again == first, a.mode)

def attempt(f, *args):
    try:
        f(*args)
        print('no error')
    except Exception as e:
        print(type(e).__name__, e)

attempt(aesio.AES, b'short')
attempt(aesio.AES, key, 3)
attempt(aesio.AES, key, aesio.MODE_CBC, b'x' * 15)
attempt(aesio.AES, key, aesio.MODE_CBC, 12345)
ecb = aesio.AES(key)
attempt(ecb.encrypt_into, bytes(15), bytearray(16))
attempt(ecb.encrypt_into, bytes(15), bytearray(15))
attempt(aesio.AES(key, aesio.MODE_CBC).decrypt_into, bytes(20), bytearray(20))
attempt(setattr, ecb, 'mode', 4)
attempt(ecb.rekey, bytes(17))
