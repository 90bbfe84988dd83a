# binascii: hex, Base64 and CRC-32, compared with CPython. Errors print only
# their class (the messages differ).
import binascii


def attempt(f, *args, **kwargs):
    try:
        return f(*args, **kwargs)
    except (ValueError, TypeError) as e:
        return type(e).__name__ if type(e) is TypeError else 'ValueError'


every_byte = bytes(range(256))

print(binascii.hexlify(b''), binascii.hexlify(b'\x00\x7f\x80\xff'), binascii.hexlify(every_byte) == every_byte.hex().encode())
print(binascii.hexlify(b'\x01\x02\x03', ':'), binascii.hexlify(b'\x01', '-'))
print(binascii.unhexlify(b''), binascii.unhexlify(b'0aFf'), binascii.unhexlify('00ff'))
print(binascii.unhexlify(binascii.hexlify(every_byte)) == every_byte)
print(attempt(binascii.unhexlify, b'abc'), attempt(binascii.unhexlify, b'zz'))

# Base64 decoding: padding that ends the data, characters outside the
# alphabet, and groups left incomplete.
for text in [b'', b'YQ==', b'YQ', b'Y Q = =', b'YWJj!', b'YWI=', b'YWJjZA==', b'YWJjZA=', b'YWJjZA',
             b'YQ==YWJj', b'YWI=YWJj', b'Y=Q==', b'=YQ==', b'YQ=x=', b'====', b'YWJj\nZGVm\n', b'YQ===',
             b'YW=J=', b'Y', b'YWJjZ', b'*YQ*=*=*', b'YWJ\x00j', 'YWJj', b'Y\xffQ==']:
    print(text, attempt(binascii.a2b_base64, text))
print(binascii.a2b_base64(binascii.b2a_base64(every_byte)) == every_byte)

# Base64 encoding: every tail length, with and without the line feed.
for n in range(8):
    data = every_byte[200:200 + n]
    print(n, binascii.b2a_base64(data), binascii.b2a_base64(data, newline=False))
print(binascii.b2a_base64(every_byte))
print(attempt(binascii.b2a_base64, 'abc'), attempt(binascii.b2a_base64, 5))

# CRC-32: the check value, chaining, and start values beyond 32 bits.
print(hex(binascii.crc32(b'123456789')), binascii.crc32(b''), binascii.crc32(b'', 12345))
print(binascii.crc32(b'world', binascii.crc32(b'hello ')) == binascii.crc32(b'hello world'))
for start in (-1, 0xFFFFFFFF, 2 ** 32 + 7, -2 ** 40, 2 ** 64 + 1):
    print(start, binascii.crc32(b'abc', start))
long = every_byte * 300
print(binascii.crc32(long), binascii.crc32(long[40000:], binascii.crc32(long[:40000])))
print(attempt(binascii.crc32, 'abc'), attempt(binascii.crc32, b'abc', 'x'))
