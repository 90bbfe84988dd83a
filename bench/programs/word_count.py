# Counting words: lines of pseudo-random text are split into words, which are
# counted in a dict and collected in sets; then the commonest words and the
# words of the first line but not the last are reported. String keys:
# hashing, lookup and growth of dicts and sets of about a thousand entries
# (more do not fit the board's heap in this pattern: the keys, made among the
# split's short-lived strings, end up spread over the whole heap, and the
# table's growth then finds no free run long enough). The words come from a
# vocabulary made at the start, drawn with a skewed distribution (a few words
# are common, most are rare), as in real text.
SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po",
             "qua", "der", "shi", "ban", "tor", "el"]


class Random:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        # 20 bits, with every intermediate a small integer (below 2**30)
        self.state = (self.state * 1021 + 12345) % 1048576
        return self.state


def make_vocabulary(size):
    """`size` distinct words: the syllables of each index in base 16."""
    words = []
    for n in range(1, size + 1):
        syllables = []
        while n:
            syllables.append(SYLLABLES[n % 16])
            n //= 16
        words.append("".join(syllables))
    return words


def make_line(vocabulary, n_words, random):
    picks = []
    for _ in range(n_words):
        r = random.next()
        # the product of two uniform draws favours the first entries
        picks.append(vocabulary[(r % 97) * (r // 97 % len(vocabulary)) // 97])
    return " ".join(picks)


def count_text(vocabulary, n_lines, random):
    """The word counts of a text of n_lines lines, and its first and last
    lines' words as sets."""
    counts = {}
    first = last = None
    for n in range(n_lines):
        words = make_line(vocabulary, 40, random).split()
        for word in words:
            counts[word] = counts.get(word, 0) + 1
        if n == 0:
            first = set(words)
        last = words
    return counts, first, set(last)


def report(counts, first, last, final):
    """Figures of one text; the final one's details are printed too."""
    distinct = set(counts)
    once = {word for word in distinct if counts[word] == 1}
    common = sum(1 for word in first if counts[word] > 2)
    if final:
        top = sorted(counts.items(), key=lambda item: (-item[1], item[0]))[:6]
        print(sum(counts.values()), len(distinct), len(once), common)
        print(sorted(first - last)[:6], len(first & last), len(first | last), len(first ^ last))
        print(top)
    return len(distinct), len(once), common, len(first - last)


random = Random(2024)
vocabulary = make_vocabulary(1200)
totals = [0, 0, 0, 0]
ROUNDS = 70  # emulated target: 1
LINES = 400  # emulated target: 40
for round_ in range(ROUNDS):
    counts, first, last = count_text(vocabulary, LINES, random)
    figures = report(counts, first, last, round_ == ROUNDS - 1)
    counts = first = last = None
    for i, figure in enumerate(figures):
        totals[i] += figure
print(*totals)
