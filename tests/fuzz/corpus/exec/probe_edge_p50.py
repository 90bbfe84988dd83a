b = bytearray(b'hello')
m = memoryview(b) if 'memoryview' in dir(__builtins__) else b
b[0:5] = b'x'*1000
print(len(b))
