# The str methods programs lean on: split and join, replace, strip, find and
# `in`, startswith and endswith, upper and lower, slicing, counting and
# concatenation, over lines of comma-separated fields. Prints counts and
# checksums of the results.
FIELDS = ["  north ", "south", " east", "west  ", "up", "down ", "left", " right"]


def make_lines(n):
    out = []
    for i in range(n):
        fields = [FIELDS[(i + k) % 8] for k in range(6)]
        out.append(",".join(fields) + ";" + str(i))
    return out


def work(lines):
    found = starts = ends = upper = total = count = 0
    for line in lines:
        body, number = line.split(";")
        parts = [p.strip() for p in body.split(",")]
        text = "|".join(parts)
        if "east" in text:
            found += 1
        if text.startswith("south"):
            starts += 1
        if number.endswith("7"):
            ends += 1
        swapped = text.replace("west", "WEST").replace("|", ", ")
        upper += swapped.upper().count("WEST")
        total += len(swapped[2:-2]) + text.find("down") + text.rfind("up")
        count += text.lower().count("o")
        key = parts[0] + "-" + parts[-1] + "-" + number
        total += len(key)
    return found, starts, ends, upper, total, count


ROUNDS = 100  # emulated target: 1
LINES = 2000  # emulated target: 200
lines = make_lines(LINES)
result = (0, 0, 0, 0, 0, 0)
for _ in range(ROUNDS):
    result = work(lines)
print(*result)
