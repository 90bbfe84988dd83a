print(b'ab'.hex())
