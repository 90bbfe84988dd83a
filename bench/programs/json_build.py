# Building JSON-like text: records of nested dicts, lists, numbers and
# strings, written out by a recursive serialiser (keys in sorted order, so the
# text is the same whatever order a dict keeps) that escapes strings and joins
# parts. String formatting, joins, dict and list iteration. Prints the text's
# length and checksums of its characters.
ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t"}
WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
         'quote"d', "back\\slash", "new\nline", "tab\tbed"]


def quote(s):
    if '"' in s or "\\" in s or "\n" in s or "\t" in s:
        s = "".join(ESCAPES.get(ch, ch) for ch in s)
    return '"' + s + '"'


def dump(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return quote(value)
    if isinstance(value, list):
        return "[" + ", ".join([dump(item) for item in value]) + "]"
    return "{" + ", ".join([quote(key) + ": " + dump(value[key]) for key in sorted(value)]) + "}"


def record(n):
    word = WORDS[n % len(WORDS)]
    return {
        "id": n,
        "name": "%s-%d" % (word, n),
        "active": n % 3 == 0,
        "parent": None if n % 5 == 0 else n // 5,
        "tags": [WORDS[(n + k) % len(WORDS)] for k in range(n % 4)],
        "size": {"width": n % 640, "height": n % 480, "depth": -(n % 7)},
        "history": [{"step": k, "value": n * k % 1009} for k in range(3)],
    }


total_length = 0
checksum = 0
braces = 0
BATCHES = 300  # emulated target: 2
for batch in range(BATCHES):
    records = [record(batch * 100 + i) for i in range(100)]
    text = dump({"batch": batch, "records": records, "count": len(records)})
    total_length += len(text)
    braces += text.count("{")
    for line in text.split("}, {"):
        checksum = (checksum * 31 + len(line)) % 1000003
print(total_length, braces, checksum)
print(text[:120])
