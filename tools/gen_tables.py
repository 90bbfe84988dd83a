#!/usr/bin/env python3
"""Build-time generator of the interned-string pools and the compressed messages.

Reads the firmware sources, collects every GK_QSTR_<name> and every
GK_ERROR_TEXT("...") they use, and writes into the output directory:

  genhdr/qstrdefs.generated.h    the GK_QSTR_<name> enum of both built-in pools
  genhdr/qstrpools.generated.cpp the static pool (a fixed list, whose numbers
                                 compiled module files rely on) and the const
                                 pool (every other name, sorted by bytes)
  genhdr/messages.generated.h    the compile-time map from message text to its
                                 record (GK_ERROR_TEXT), and the table of all
                                 messages that tests walk
  genhdr/messages.generated.cpp  the records and the shared code tables

Message records: a length byte, then canonical Huffman codes (1 to 13 bits,
most-significant bit first) of one-byte symbols: 1 = escape followed by an
11-bit qstr number, 128..226 = dictionary word, anything else = a code point.
Words (2 to 11 plain characters, at most 99) are chosen greedily by the bits
they save; whole identifier-like words that are built-in qstrs are sent as
escapes where that is shorter than spelling them.

Outputs are rewritten only when their content changes, so a rebuild after an
unrelated source edit recompiles nothing. Standard library only.
"""

import argparse
import hashlib
import heapq
import math
import os
import re
import sys
from collections import Counter

GENERATED_BY = "tools/gen_tables.py"

# The static pool, in order. Entry 0 is the null qstr.
STATIC_QSTRS = [
    None, "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "gorsk", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes",
    "tuple", "type", "update", "upper", "utf-8", "value", "values", "write", "zip",
    "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>", "__abs__",
    "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__",
    "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__",
    "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__",
    "__pow__", "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__",
    "__rmod__", "__rmul__", "__ror__", "__rpow__", "__rrshift__", "__rshift__",
    "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__", "__truediv__",
    "__xor__",
]
assert len(STATIC_QSTRS) == 217

QSTR_POOL_SEED_ALLOC = 10
QSTR_BUILTIN_FILTER_BITS = 4096  # py/qstr.h: QSTR_BUILTIN_FILTER_BITS
QSTR_BYTES_IN_HASH = 2           # py/qstr.h: GORSK_QSTR_BYTES_IN_HASH (checked by the generated code)
MAX_QSTR_LEN = 255

# Stored form of the messages.
MAX_MESSAGE_LEN = 255          # the length byte
MAX_CODE_BITS = 13             # lengths table of 13 entries
ESCAPE_SYMBOL = 1
ESCAPE_QSTR_BITS = 11
FIRST_WORD_SYMBOL = 128
MAX_WORDS = 99                 # symbols 128..226
MIN_WORD_LEN, MAX_WORD_LEN = 2, 11

# Spelling of characters that cannot appear in an identifier.
MNEMONICS = {
    "<": "lt", ">": "gt", "-": "hyphen", ".": "dot", "/": "slash", "*": "star",
    " ": "space", "\n": "newline", "%": "percent", ",": "comma", ":": "colon",
    "=": "equals", "+": "plus", "(": "paren_open", ")": "paren_close",
    "[": "bracket_open", "]": "bracket_close", "{": "brace_open", "}": "brace_close",
    "#": "hash", "@": "at", "!": "bang", "?": "question",
}

SOURCE_EXTENSIONS = (".c", ".cpp", ".cc", ".h", ".hpp", ".inc")


class GenError(Exception):
    pass


def is_identifier_char(ch):
    return ch.isascii() and (ch.isalnum() or ch == "_")


def qstr_name(text):
    """The <name> of GK_QSTR_<name> for a text."""
    out = []
    for ch in text:
        if is_identifier_char(ch):
            out.append(ch)
        elif ch in MNEMONICS:
            out.append("_" + MNEMONICS[ch] + "_")
        else:
            out.extend("_x%02x_" % b for b in ch.encode("utf-8"))
    return "".join(out)


QSTR_HASH_SPREAD = 40503         # py/qstr.h: QSTR_HASH_SPREAD


def qstr_hash(data):
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h = (h * QSTR_HASH_SPREAD) & ((1 << (8 * QSTR_BYTES_IN_HASH)) - 1)
    return h if h else 1


# ---------------------------------------------------------------- C literals

C_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "'": "'",
                    '"': '"', "?": "?", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def parse_c_string(body, where):
    """Bytes of the body of one C string literal (between the quotes)."""
    out = bytearray()
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out += ch.encode("utf-8")
            i += 1
            continue
        i += 1
        if i >= len(body):
            raise GenError("%s: backslash at the end of a string literal" % where)
        ch = body[i]
        if ch == "x":
            j = i + 1
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            if j == i + 1:
                raise GenError("%s: \\x without digits" % where)
            out.append(int(body[i + 1:j], 16) & 0xFF)
            i = j
        elif ch in "01234567":
            j = i
            while j < len(body) and j < i + 3 and body[j] in "01234567":
                j += 1
            out.append(int(body[i:j], 8) & 0xFF)
            i = j
        elif ch in "uU":
            digits = 4 if ch == "u" else 8
            code = body[i + 1:i + 1 + digits]
            if len(code) != digits or any(c not in "0123456789abcdefABCDEF" for c in code):
                raise GenError("%s: \\%s needs %d hex digits" % (where, ch, digits))
            out += chr(int(code, 16)).encode("utf-8")
            i += 1 + digits
        elif ch in C_SIMPLE_ESCAPES:
            out += C_SIMPLE_ESCAPES[ch].encode()
            i += 1
        else:
            raise GenError("%s: unsupported escape \\%s in a message" % (where, ch))
    return bytes(out)


def c_literal(data):
    """A C string literal for bytes, safe to paste into generated code."""
    out = ['"']
    prev_hex = False
    for b in data:
        ch = chr(b)
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif 0x20 <= b < 0x7F and not (prev_hex and ch in "0123456789abcdefABCDEF"):
            # a '?' pair could form a trigraph in older dialects; harmless here
            out.append(ch)
        elif 0x20 <= b < 0x7F:
            out.append('""' + ch)  # end the hex escape before a hex digit
        else:
            out.append("\\x%02x" % b)
            prev_hex = True
            continue
        prev_hex = False
    out.append('"')
    return "".join(out)


# ---------------------------------------------------------------- scanning

QSTR_RE = re.compile(r"\bGK_QSTR_(\w*)", re.ASCII)
MESSAGE_RE = re.compile(r'\bGK_ERROR_TEXT\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
LITERAL_RE = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def scan_sources(paths):
    """Returns (names, messages): qstr names and message byte strings found."""
    names = set()
    messages = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            raise GenError("%s: cannot read: %s" % (path, e))
        for m in QSTR_RE.finditer(text):
            names.add(m.group(1))
        for m in MESSAGE_RE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            where = "%s:%d" % (path, line)
            data = b"".join(parse_c_string(body, where)
                            for body in LITERAL_RE.findall(m.group(1)))
            messages.setdefault(data, where)
    return names, messages


def read_qstrdefs(path):
    """Extra texts, one C string literal a line; '#' starts a comment line."""
    texts = []
    if not path or not os.path.exists(path):
        return texts
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', line)
            if not m:
                raise GenError("%s:%d: expected one string literal" % (path, number))
            texts.append(parse_c_string(m.group(1), "%s:%d" % (path, number)).decode("utf-8"))
    return texts


def build_qstrs(names, extra_texts):
    """Numbers every built-in qstr. Returns the list of texts (index = number)."""
    special = {}
    for text in STATIC_QSTRS[1:] + extra_texts:
        name = qstr_name(text)
        if name in special and special[name] != text:
            raise GenError("qstr spellings collide: %r and %r are both GK_QSTR_%s"
                           % (special[name], text, name))
        special[name] = text
    texts = set(extra_texts)
    for name in names:
        texts.add(special.get(name, name))
    static = set(STATIC_QSTRS[1:])
    const_pool = sorted((t for t in texts if t not in static), key=lambda t: t.encode("utf-8"))
    for t in const_pool:
        if len(t.encode("utf-8")) > MAX_QSTR_LEN:
            raise GenError("qstr %r is longer than %d bytes" % (t, MAX_QSTR_LEN))
    return STATIC_QSTRS + const_pool


# ---------------------------------------------------------------- qstr output

def write_qstr_outputs(qstrs, out_dir, outputs):
    n_static = len(STATIC_QSTRS)
    h = ["// Generated by %s from the scanned sources; do not edit." % GENERATED_BY,
         "// Numbers of the built-in interned strings (see py/qstr.h).",
         "#pragma once", "",
         "enum : qstr {",
         "    GK_QSTRnull = 0,"]
    for number, text in enumerate(qstrs[1:], 1):
        h.append("    GK_QSTR_%s = %d," % (qstr_name(text), number))
    h += ["    GK_QSTRnumber_of_static = %d," % n_static,
          "    GK_QSTRnumber_of = %d," % len(qstrs),
          "};", ""]
    outputs[os.path.join(out_dir, "genhdr", "qstrdefs.generated.h")] = "\n".join(h)

    c = ["// Generated by %s from the scanned sources; do not edit." % GENERATED_BY,
         "// The two built-in qstr pools: texts, hashes and lengths.",
         '#include "py/qstr.h"', "",
         "static_assert(GORSK_QSTR_BYTES_IN_HASH == %d, \"tools/gen_tables.py makes hashes of this width\");"
         % QSTR_BYTES_IN_HASH,
         "static_assert(QSTR_HASH_SPREAD == %du, \"tools/gen_tables.py spreads hashes by this multiplier\");"
         % QSTR_HASH_SPREAD, ""]

    def pool(name, first, entries, prev, sorted_flag):
        data = [t.encode("utf-8") for t in entries]
        c.append("static const qstr_hash_t %s_hashes[] = {" % name)
        c.append(wrap_bytes([0 if t is None else qstr_hash(t) for t in data]))
        c.append("};")
        c.append("static const qstr_len_t %s_lengths[] = {" % name)
        c.append(wrap_bytes([len(t) for t in data]))
        c.append("};")
        c.append("const qstr_pool_t %s = {" % name)
        # The pool record's pointers are not const (heap pools are written);
        # built-in pools never are, so their tables stay in read-only memory.
        c.append("    %s, %d, %d, %d, %d, const_cast<qstr_hash_t *>(%s_hashes), const_cast<qstr_len_t *>(%s_lengths),"
                 % (prev, first, 1 if sorted_flag else 0, QSTR_POOL_SEED_ALLOC, len(data), name, name))
        c.append("    {")
        for t in data:
            c.append("        %s," % c_literal(t))
        c.append("    },")
        c.append("};")
        c.append("")

    static_entries = [""] + STATIC_QSTRS[1:]  # entry 0 (null) is stored as ""
    pool("gk_qstr_const_pool_static", 0, static_entries, "nullptr", False)
    # A lookup visits only the entries whose hash has the key's low byte: for
    # each built-in pool, its entry indices ordered by that byte (ascending
    # within it) and where each byte's run starts (257 entries: a run of a
    # few entries each, which the full hash then sorts out). The static pool
    # is in a fixed order and would otherwise be scanned whole; the const
    # pool would take a bisection of string compares.
    def by_hash_index(name, entries):
        lows = [qstr_hash(t.encode("utf-8")) & 0xFF for t in entries]
        order = sorted(range(len(entries)), key=lambda i: (lows[i], i))
        assert len(order) <= 65535
        starts = [0] * 257
        for b in range(256):
            starts[b + 1] = starts[b] + lows.count(b)
        c.append("const uint16_t %s_by_hash[] = {" % name)
        c.append(wrap_bytes(order))
        c.append("};")
        c.append("const uint16_t %s_hash_start[257] = {" % name)
        c.append(wrap_bytes(starts))
        c.append("};")
        c.append("")

    pool("gk_qstr_const_pool", n_static, qstrs[n_static:], "&gk_qstr_const_pool_static", True)
    by_hash_index("gk_qstr_static", static_entries)
    by_hash_index("gk_qstr_const", qstrs[n_static:])
    # One bit per (hash, length mod 16) held by either built-in pool (bit
    # (hash + 256 * (len % 16)) % 4096): a text whose bit is clear is in neither,
    # so lookups of text made at run time mostly skip both probes. Entry 0
    # (null) is not text and sets no bit.
    filter_words = [0] * (QSTR_BUILTIN_FILTER_BITS // 32)
    for t in static_entries[1:] + qstrs[n_static:]:
        b = t.encode("utf-8")
        bit = (qstr_hash(b) + 256 * (len(b) % 16)) % QSTR_BUILTIN_FILTER_BITS
        filter_words[bit // 32] |= 1 << (bit % 32)
    c.append("const uint32_t gk_qstr_builtin_filter[%d] = {" % len(filter_words))
    c.append(wrap_bytes(["0x%08xu" % w for w in filter_words], per_line=6, fmt="%s,"))
    c.append("};")
    c.append("")
    outputs[os.path.join(out_dir, "genhdr", "qstrpools.generated.cpp")] = "\n".join(c)


def wrap_bytes(values, per_line=16, fmt="%d,"):
    if not values:
        return "    0,"
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(fmt % v for v in values[i:i + per_line]))
    return "\n".join(lines)


# ---------------------------------------------------------------- messages

def message_symbols(text, where):
    """Code points of a message, checked against what a symbol can carry."""
    try:
        s = text.decode("utf-8")
    except UnicodeDecodeError:
        raise GenError("%s: message is not valid UTF-8" % where)
    if len(text) > MAX_MESSAGE_LEN:
        raise GenError("%s: message is %d bytes long; at most %d fit its length byte: %r"
                       % (where, len(text), MAX_MESSAGE_LEN, s[:60] + "..."))
    for ch in s:
        cp = ord(ch)
        if cp == 0 or cp == ESCAPE_SYMBOL or FIRST_WORD_SYMBOL <= cp < FIRST_WORD_SYMBOL + MAX_WORDS \
                or cp > 0xFF:
            raise GenError("%s: character U+%04X cannot be stored in a message" % (where, cp))
    return s


def split_escapes(s, qstr_numbers, costs):
    """Split a message into plain runs and qstr escapes.

    A whole identifier-like word that is a built-in qstr becomes an escape
    when the escape code and its 11 bits are shorter than spelling it out."""
    items = []
    run = []
    escape_bits = costs[ESCAPE_SYMBOL] + ESCAPE_QSTR_BITS
    for m in re.finditer(r"[A-Za-z0-9_]+|[^A-Za-z0-9_]+", s):
        word = m.group(0)
        q = qstr_numbers.get(word)
        if q is not None and escape_bits < sum(costs[ord(ch)] for ch in word):
            if run:
                items.append("".join(run))
                run = []
            items.append(q)
        else:
            run.append(word)
    if run:
        items.append("".join(run))
    return items


PLACEHOLDER_BASE = 0xE000
PLACEHOLDER_RE = re.compile("[\ue000-\ue0ff]")


def substrings(run):
    """Every candidate word in a run: substrings that hold no chosen word."""
    for piece in PLACEHOLDER_RE.split(run):
        n = len(piece)
        for length in range(MIN_WORD_LEN, min(MAX_WORD_LEN, n) + 1):
            for i in range(n - length + 1):
                yield piece[i:i + length]


def choose_words(runs, costs, total_symbols):
    """Greedy dictionary: repeatedly take the substring that saves the most bits.

    A word saves the codes of its characters at each use, costs the code of
    its own symbol there (estimated from how often it will be used) and its
    bytes in the dictionary. Counts only ever fall as words are substituted
    (a chosen word turns its characters into a non-plain symbol), and the
    score falls with the count, so a lazy max-heap is exact: a popped entry
    whose score is stale is pushed back re-scored."""
    runs = list(runs)
    counts = Counter()
    where = {}
    for index, run in enumerate(runs):
        seen = Counter(substrings(run))
        counts.update(seen)
        for sub in seen:
            where.setdefault(sub, set()).add(index)
    spelled = {}

    def score(sub):
        n = counts[sub]
        if n < 2:
            return 0
        if sub not in spelled:
            spelled[sub] = sum(costs[ord(ch)] for ch in sub)
        word_code = max(1.0, math.log2(total_symbols / n))
        return n * (spelled[sub] - word_code) - 8 * len(sub)

    heap = [(-score(sub), sub) for sub in counts if score(sub) > 0]
    heapq.heapify(heap)
    words = []
    while heap and len(words) < MAX_WORDS:
        negative, sub = heapq.heappop(heap)
        current = score(sub)
        if current <= 0:
            continue
        if current != -negative:
            heapq.heappush(heap, (-current, sub))
            continue
        placeholder = chr(PLACEHOLDER_BASE + len(words))
        words.append(sub)
        for index in list(where.get(sub, ())):
            old = runs[index]
            new = old.replace(sub, placeholder)
            if new == old:
                continue
            counts.subtract(Counter(substrings(old)))
            counts.update(Counter(substrings(new)))
            runs[index] = new
    return words, runs


def huffman_lengths(freq):
    """Code length of each symbol, limited to MAX_CODE_BITS."""
    if len(freq) == 1:
        return {next(iter(freq)): 1}
    weights = dict(freq)
    while True:
        heap = [(w, i, (sym,)) for i, (sym, w) in enumerate(sorted(weights.items()))]
        heapq.heapify(heap)
        depth = Counter()
        counter = len(heap)
        while len(heap) > 1:
            w1, _, s1 = heapq.heappop(heap)
            w2, _, s2 = heapq.heappop(heap)
            for sym in s1 + s2:
                depth[sym] += 1
            heapq.heappush(heap, (w1 + w2, counter, s1 + s2))
            counter += 1
        if max(depth.values()) <= MAX_CODE_BITS:
            return dict(depth)
        # too deep: flatten the distribution and try again
        weights = {sym: (w + 1) // 2 for sym, w in weights.items()}


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for shift in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> shift) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def finish(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = 0
            self.n = 0
        return bytes(self.out)


def compress_messages(messages, qstrs, costs, total_symbols):
    """Encodes every message, choosing escapes and words by the estimated
    symbol costs (bits). Returns (texts sorted by bytes, tables, records)."""
    qstr_numbers = {}
    for number, text in enumerate(qstrs):
        if text and number < (1 << ESCAPE_QSTR_BITS):
            qstr_numbers.setdefault(text, number)
    texts = sorted(messages)
    items_of = []
    runs = []
    for data in texts:
        s = message_symbols(data, messages[data])
        items = split_escapes(s, qstr_numbers, costs)
        items_of.append(items)
        runs.extend(item for item in items if isinstance(item, str))
    words, new_runs = choose_words(runs, costs, total_symbols)
    # Words are numbered shortest first, as the dictionary stores them.
    order = sorted(range(len(words)), key=lambda i: (len(words[i]), words[i]))
    symbol_of_placeholder = {chr(PLACEHOLDER_BASE + old): FIRST_WORD_SYMBOL + new
                             for new, old in enumerate(order)}
    words_sorted = [words[i] for i in order]

    streams = []
    run_iter = iter(new_runs)
    for items in items_of:
        stream = []
        for item in items:
            if isinstance(item, int):
                stream.append((ESCAPE_SYMBOL, item))
            else:
                for ch in next(run_iter):
                    stream.append((symbol_of_placeholder.get(ch, ord(ch)), None))
        streams.append(stream)

    freq = Counter(sym for stream in streams for sym, _ in stream)
    lengths = huffman_lengths(freq) if freq else {}
    by_length = sorted(lengths, key=lambda sym: (lengths[sym], sym))
    codes = {}
    code = 0
    previous_length = 0
    for sym in by_length:
        code <<= lengths[sym] - previous_length
        previous_length = lengths[sym]
        codes[sym] = code
        code += 1
    length_counts = [0] * MAX_CODE_BITS
    for sym in by_length:
        length_counts[lengths[sym] - 1] += 1

    records = []
    for data, stream in zip(texts, streams):
        writer = BitWriter()
        for sym, qstr_number in stream:
            writer.put(codes[sym], lengths[sym])
            if sym == ESCAPE_SYMBOL:
                writer.put(qstr_number, ESCAPE_QSTR_BITS)
        records.append(bytes([len(data)]) + writer.finish())

    wlencount = [0] * (MAX_WORD_LEN - MIN_WORD_LEN + 1)
    for w in words_sorted:
        wlencount[len(w) - MIN_WORD_LEN] += 1
    tables = {
        "lengths": length_counts,
        "values": by_length,
        "wlencount": wlencount,
        "words": b"".join(w.encode("latin-1") for w in words_sorted),
        "n_words": len(words_sorted),
        "escapes": freq[ESCAPE_SYMBOL],
    }
    return texts, tables, records


class Costs(dict):
    """Bits of each symbol's code; symbols without a code cost a long one."""

    def __init__(self, lengths, missing):
        super().__init__(lengths)
        self.missing = missing

    def __missing__(self, symbol):
        return self.missing


def encode_messages(messages, qstrs, escape_bits=6):
    """Encodes with symbols costed by a Huffman code over the plain characters
    alone (the escape at `escape_bits`). The final code would be a worse
    guide: it makes the characters that words take over look expensive."""
    chars = Counter()
    for data in messages:
        chars.update(ord(ch) for ch in data.decode("utf-8", "replace"))
    costs = Costs(huffman_lengths(chars) if chars else {}, MAX_CODE_BITS)
    costs[ESCAPE_SYMBOL] = escape_bits
    return compress_messages(messages, qstrs, costs, max(1, sum(chars.values())))


def write_message_outputs(messages, qstrs, out_dir, outputs, stats):
    texts, tables, records = encode_messages(messages, qstrs)
    offsets = []
    blob = bytearray()
    for r in records:
        offsets.append(len(blob))
        blob += r
    if not blob:
        blob.append(0)

    h = ["// Generated by %s from the scanned sources; do not edit." % GENERATED_BY,
         "// The compressed messages: their records and the map from text to record.",
         "#pragma once", "",
         "// With its size, so GK_ERROR_TEXT is a constant expression.",
         "extern const compressed_string gk_compressed_messages[%d];" % len(blob),
         "extern const gk_compressed_tables_t gk_compressed_tables;", "",
         "namespace gk_messages {",
         "",
         "struct entry_t {",
         "    const char *text;",
         "    uint32_t offset;",
         "};",
         "",
         "// Every message, sorted by its bytes.",
         "inline constexpr entry_t table[] = {"]
    for data, offset in zip(texts, offsets):
        h.append("    {%s, %d}," % (c_literal(data), offset))
    if not texts:
        h.append("    {nullptr, 0},")
    h += ["};",
          "inline constexpr size_t count = %d;" % len(texts),
          "",
          "// Not constexpr: reaching it in a constant evaluation is the compile error",
          "// for a text that is not in the table (rebuild to regenerate it).",
          "size_t gk_message_missing_from_tables();",
          "",
          "consteval int compare(const char *a, const char *b) {",
          "    for (;; ++a, ++b) {",
          "        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);",
          "        if (x != y || x == 0) {",
          "            return int(x) - int(y);",
          "        }",
          "    }",
          "}",
          "",
          "consteval size_t offset_of(const char *text) {",
          "    size_t low = 0, high = count;",
          "    while (low < high) {",
          "        size_t mid = (low + high) / 2;",
          "        int c = compare(table[mid].text, text);",
          "        if (c == 0) {",
          "            return table[mid].offset;",
          "        }",
          "        if (c < 0) {",
          "            low = mid + 1;",
          "        } else {",
          "            high = mid;",
          "        }",
          "    }",
          "    return gk_message_missing_from_tables();",
          "}",
          "",
          "}  // namespace gk_messages",
          ""]
    outputs[os.path.join(out_dir, "genhdr", "messages.generated.h")] = "\n".join(h)

    c = ["// Generated by %s from the scanned sources; do not edit." % GENERATED_BY,
         "// %d messages, %d bytes as text, %d bytes compressed; %d codes, %d words."
         % (len(texts), sum(len(t) for t in texts), len(blob), len(tables["values"]), tables["n_words"]),
         '#include "supervisor/shared/translate/translate.h"', "",
         "const compressed_string gk_compressed_messages[%d] = {" % len(blob),
         wrap_bytes(list(blob)),
         "};", "",
         "static const uint8_t lengths[%d] = {" % MAX_CODE_BITS,
         wrap_bytes(tables["lengths"]),
         "};",
         "static const uint8_t values[] = {",
         wrap_bytes(tables["values"]),
         "};",
         "static const uint8_t wlencount[%d] = {" % len(tables["wlencount"]),
         wrap_bytes(tables["wlencount"]),
         "};",
         "static const uint8_t words[] = {",
         wrap_bytes(list(tables["words"])),
         "};", "",
         "const gk_compressed_tables_t gk_compressed_tables = {",
         "    lengths, values, wlencount, words, %d, %d," % (len(tables["values"]), tables["n_words"]),
         "};", ""]
    outputs[os.path.join(out_dir, "genhdr", "messages.generated.cpp")] = "\n".join(c)
    stats.update(messages=len(texts), text_bytes=sum(len(t) for t in texts),
                 compressed_bytes=len(blob), table_bytes=MAX_CODE_BITS + len(tables["values"])
                 + len(tables["wlencount"]) + len(tables["words"]),
                 codes=len(tables["values"]), words=tables["n_words"],
                 escapes=tables["escapes"])


# ---------------------------------------------------------------- driver

def list_sources(root, entries):
    paths = []
    for entry in entries:
        full = os.path.join(root, entry)
        if os.path.isfile(full):
            paths.append(full)
            continue
        for dirpath, dirnames, filenames in os.walk(full):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith((".", "build")))
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXTENSIONS):
                    paths.append(os.path.join(dirpath, name))
    return paths


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)
    return True


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="top of the source tree")
    parser.add_argument("--out", required=True, help="output directory (genhdr/ goes below it)")
    parser.add_argument("--qstrdefs", help="extra qstr texts, one string literal a line")
    parser.add_argument("--stamp", help="file to touch after a successful run")
    parser.add_argument("--verbose", action="store_true", help="print the table figures")
    parser.add_argument("sources", nargs="+",
                        help="files or directories below --root to scan; @FILE reads a list")
    args = parser.parse_args(argv)

    entries = []
    for s in args.sources:
        if s.startswith("@"):
            with open(s[1:], encoding="utf-8") as f:
                entries += [line.strip() for line in f if line.strip()]
        else:
            entries.append(s)
    try:
        names, messages = scan_sources(list_sources(args.root, entries))
        qstrs = build_qstrs(names, read_qstrdefs(args.qstrdefs))
        outputs = {}
        stats = {}
        write_qstr_outputs(qstrs, args.out, outputs)
        # Compressing takes a few seconds; skip it when neither the messages
        # nor the qstr numbers they may escape to have changed.
        with open(os.path.abspath(__file__), "rb") as f:
            generator = f.read()
        key = hashlib.sha256(repr((sorted(messages), qstrs, generator)).encode()).hexdigest()
        key_path = os.path.join(args.out, "genhdr", "messages.key")
        message_paths = [os.path.join(args.out, "genhdr", name)
                         for name in ("messages.generated.h", "messages.generated.cpp")]
        cached = (not args.verbose and all(os.path.exists(p) for p in message_paths)
                  and read_text(key_path) == key)
        if not cached:
            for p in message_paths + [key_path]:
                if os.path.exists(p):
                    os.remove(p)  # a failed run must not leave a stale key behind
            write_message_outputs(messages, qstrs, args.out, outputs, stats)
    except GenError as e:
        print("gen_tables.py: error: %s" % e, file=sys.stderr)
        return 1
    for path, content in outputs.items():
        write_if_changed(path, content)
    if not cached:
        write_if_changed(key_path, key)
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("")
    if args.verbose:
        print("qstrs: %d static, %d const" % (len(STATIC_QSTRS), len(qstrs) - len(STATIC_QSTRS)))
        print("messages: %(messages)d, %(text_bytes)d bytes of text -> %(compressed_bytes)d bytes "
              "of records + %(table_bytes)d bytes of tables; %(codes)d codes, %(words)d words, "
              "%(escapes)d qstr escapes" % stats)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
