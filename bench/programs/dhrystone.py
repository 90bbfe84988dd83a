# A synthetic integer benchmark in the manner of the classic ones: each pass
# of the main loop runs a fixed mix of assignments, comparisons, branches,
# procedure calls, record field updates, one- and two-dimensional array
# stores and string comparisons, roughly in the proportions of ordinary
# systems code. Prints the final state, which every pass has touched.
RED, GREEN, BLUE, CYAN, MAGENTA = range(5)


class Record:
    def __init__(self, link, colour, number, text):
        self.link = link
        self.colour = colour
        self.number = number
        self.text = text

    def copy_into(self, other):
        other.colour = self.colour
        other.number = self.number
        other.text = self.text


class State:
    def __init__(self):
        self.counter = 0
        self.flag = False
        self.letter_a = "A"
        self.letter_b = "B"
        self.row = [0] * 50
        self.grid = [[0] * 50 for _ in range(50)]
        self.spare = Record(None, GREEN, 0, "SPARE RECORD, FIXED TEXT")
        self.main = Record(self.spare, BLUE, 40, "MAIN RECORD, FIXED TEXT")


def shade(colour):
    """The colour after `colour`; CYAN only after a flag check."""
    if colour == RED:
        return GREEN
    if colour == GREEN:
        return BLUE
    if colour == BLUE:
        return CYAN
    return MAGENTA if colour == CYAN else RED


def letters_differ(a, b):
    return RED if a != b else GREEN


def texts_order(s, t, state):
    """Compares two texts from their third letter on, as the classic does."""
    i = 2
    while i <= 2:
        if letters_differ(s[i], t[i + 1]) == RED:
            letter = "A"
            i += 1
        else:
            letter = "X"
            i += 1
    if "W" <= letter < "Z":
        i = 7
    if letter == "R":
        return True
    if s > t:
        state.counter = i + 7
        return True
    return False


def step_record(state, record):
    nxt = record.link
    state.main.copy_into(nxt)
    record.number = 5
    nxt.number = record.number
    nxt.link = record.link
    nxt.colour = shade(record.colour)
    if nxt.colour == CYAN:
        nxt.number = 6
        nxt.colour = shade(nxt.colour)
        nxt.link = state.main.link
        nxt.number = adjust(nxt.number, 10)
    else:
        nxt.copy_into(record)
    return nxt


def adjust(value, limit):
    value += 2
    while value > limit:
        value -= limit
    return value + 1


def fill_arrays(state, index, value):
    at = index + 5
    state.row[at] = value
    state.row[at + 1] = state.row[at]
    state.row[at + 30] = at
    for j in range(at, at + 2):
        state.grid[at][j] = at
    state.grid[at][at - 1] += 1
    state.grid[at + 20][at] = state.row[at]
    state.counter = 5


def one_pass(state, n):
    state.letter_a = "A"
    state.flag = not state.flag
    first = 2
    second = 3
    text_1 = "TEXT OF THE FIRST KIND, NUMBER ONE"
    text_2 = "TEXT OF THE SECOND KIND, NUMBER %d" % (n % 10)
    colour = BLUE
    state.flag = not texts_order(text_1, text_2, state)
    third = 0
    while first < second:
        third = 5 * first - second
        third = adjust(third, 7)
        first += 1
    fill_arrays(state, first, third)
    record = step_record(state, state.main)
    for letter in ("A", "B", "C"):
        if letters_differ(letter, "C") == GREEN:
            colour = shade(colour)
    second = second * first
    first = second // third
    second = 7 * (second - third) - first
    return (first + second + third + record.number + colour + state.counter) % 9973


state = State()
total = 0
PASSES = 240000  # emulated target: 2000
for n in range(PASSES):
    total = (total * 7 + one_pass(state, n)) % 1000003
print(total, state.counter, state.flag, state.main.number, state.main.colour, state.spare.number)
print(sum(state.row), sum(map(sum, state.grid)))
