# json and struct: a document of records dumped and read back, and the same
# records packed and unpacked as binary.
import json
import struct

records = [{'id': i, 'name': 'item%d' % i, 'tags': ['a', 'b' * (i % 5)], 'ok': i % 3 == 0, 'parent': None}
           for i in range(200)]
total = 0
for _ in range(200):
    text = json.dumps(records)
    back = json.loads(text)
    total += len(text) + len(back) + back[-1]['id']
fmt = '<iHh8sB'
for _ in range(200):
    blob = b''.join(struct.pack(fmt, r['id'], r['id'] % 65536, -r['id'], r['name'].encode(), r['ok']) for r in records)
    size = struct.calcsize(fmt)
    for i in range(len(records)):
        total += struct.unpack_from(fmt, blob, i * size)[0]
print(total)
