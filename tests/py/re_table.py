# Regular expressions on the syntax both engines share: each case is run with
# match and search, and prints the span and the groups (with their spans) of
# what was found. Subjects hold no newline where '.' or '$' would see it
# differently, and no non-ASCII character where \w, \d or \s would.
import re

CASES = [
    # literals, escapes, any character
    ("abc", ["abc", "xabcx", "ab", ""]),
    ("a.c", ["abc", "a c", "ac", "xxa-cx"]),
    ("a\\.c", ["a.c", "abc"]),
    ("\\t\\r\\v\\f\\a", ["\t\r\v\f\a"]),
    ("\\*\\+\\?\\(\\)\\[\\]\\|\\\\\\^\\$", ["*+?()[]|\\^$"]),
    ("]}", ["]}"]),
    # anchors
    ("^ab", ["ab", "cab"]),
    ("ab$", ["ab", "abab", "abc"]),
    ("^$", ["", "a"]),
    ("a|^b", ["b", "cb", "ca"]),
    # classes
    ("[abc]+", ["cabbage", "xyz"]),
    ("[a-cx-z]+", ["abyzd", "d"]),
    ("[^a-c]+", ["abcdefa", "abc"]),
    ("[a-]+", ["a-a-b"]),
    ("[-a]+", ["-a-b"]),
    ("[\\]\\\\]+", ["]\\]x"]),
    ("[\\d]+", ["a123b"]),
    ("[a-c\\d]+", ["b1x", "x"]),
    ("[^\\d\\s]+", ["12 ab3"]),
    ("[.*+?]+", ["a.*+?b"]),
    ("[\\t\\n]+", ["a\t\n\tb"]),
    # named classes
    ("\\d+", ["ab12345cd", "abc"]),
    ("\\D+", ["12ab34"]),
    ("\\s+", ["a \t\n\r\v\fb"]),
    ("\\S+", ["  ab c"]),
    ("\\w+", ["!!a_Z09-"]),
    ("\\W+", ["ab!? -cd"]),
    # repeats, greedy and lazy
    ("a*", ["", "aaa", "baaa"]),
    ("a+", ["aaa", "baaa", ""]),
    ("a?b", ["ab", "b", "aab"]),
    ("a*?b", ["aaab"]),
    ("a+?", ["aaa"]),
    ("a??b", ["ab"]),
    ("<.*>", ["<a><b>"]),
    ("<.*?>", ["<a><b>"]),
    ("<.+?>", ["<><a>"]),
    ("x*y+z?", ["xxyyzz", "yz", "xz"]),
    # groups and alternation
    ("(a)(b)(c)", ["abc"]),
    ("(a(b(c)))", ["abc"]),
    ("(?:ab)+", ["ababa"]),
    ("(?:a(b))+", ["ababx"]),
    ("(a)|b", ["b", "a"]),
    ("(a)|(b)|(c)", ["c", "b"]),
    ("ab|cd|ef", ["xefcd", "cdab"]),
    ("a(b|c|)d", ["abd", "acd", "ad", "aed"]),
    ("(a|ab)(c|bcd)(d*)", ["abcd"]),
    ("(a+)(a*)", ["aaaa"]),
    ("(a+?)(a*)", ["aaaa"]),
    ("(a*)+?b", ["aab"]),
    ("(?:(a)|b)*", ["ab", "ba", "bab"]),
    ("(?:(a)|(b))+", ["abba"]),
    ("((a)|b)+", ["aab", "baa"]),
    ("(a|b)*c", ["abacab", "abab"]),
    ("([a-c]+)-(\\d+)", ["x ab-12 y"]),
    ("(\\w+)@(\\w+)\\.com", ["mail bob@example.com now"]),
    # repeats of what can match nothing
    ("(a*)*", ["", "aa", "b"]),
    ("(a*)+", ["", "aab"]),
    ("(a?)+", ["aa", "b"]),
    ("(a|)*", ["aa", "b"]),
    ("(?:a|)*", ["aa"]),
    ("(a|b|)*c", ["abac", "c"]),
    ("(a*)*b", ["aab", "b"]),
    ("(a*)*?b", ["aab"]),
    ("(a*)+?b", ["aab"]),
    ("(a*?)*", ["aa"]),
    ("(?:)*a", ["a"]),
    ("()*a", ["a"]),
    ("(()|a)+", ["aa"]),
    ("((a*)*)*b", ["aab"]),
    ("(?:a*|b)*c", ["abbac"]),
    ("(a|b*)*c", ["abbac"]),
    ("(^a|b)*", ["abab", "baba"]),
    ("(a$|b)*", ["ba", "ab"]),
    # text beyond ASCII
    (".", ["é", "日本"]),
    ("..", ["日本語"]),
    ("a.b", ["a€b", "aé"]),
    ("[é]", ["é", "xé"]),
    ("[é]+", ["ééa"]),
    ("[à-ü]+", ["xçéüÿ"]),
    ("[^a]+", ["日本a"]),
    ("[^é]+", ["abéc"]),
    ("[a-z日本]+", ["x日本語"]),
    ("\\S+", ["  €uro"]),
    ("\\D+", ["1ü2"]),
    ("é+", ["ééé", "e"]),
    ("(é)*", ["éé"]),
    ("(?:日本)+語", ["日本日本語"]),
    ("ö", ["héllo wörld"]),
    ("\\ü", ["ü"]),
    ("(\U0001F600+)(.)", ["x\U0001F600\U0001F600y"]),
]


def show(m):
    if m is None:
        return "None"
    parts = [repr(m.group(0)), str(m.span())]
    for i in range(1, len(m.groups()) + 1):
        parts.append("%d=%r%s" % (i, m.group(i), m.span(i)))
    return " ".join(parts)


for pattern, subjects in CASES:
    compiled = re.compile(pattern)
    for subject in subjects:
        print(repr(pattern), repr(subject), "match", show(compiled.match(subject)),
              "search", show(re.search(pattern, subject)))

# Bytes.
for pattern, subject in [(b"(a+)(b)", b"xaab"), (b"[\x80-\xff]+", b"a\xc3\xa9\xffb"), (b".", b"\xe9"),
                         (b"\\d+", b"ab12"), (b"[^a]", b"\x00")]:
    print(pattern, subject, show(re.match(pattern, subject)), show(re.search(pattern, subject)))
print(re.sub(b"a", b"-", b"banana"), re.compile(b"n").split(b"banana"))

# Positions: pos and endpos of a compiled pattern count characters.
p = re.compile("b+")
for args in [(1,), (3,), (-5,), (99,), (0, 2), (2, 1), (1, 100), (0, -1)]:
    print(args, show(p.match("abbbc", *args)), show(p.search("abbbc", *args)))
p = re.compile("é.")
print(show(p.search("aébéc", 2)), show(p.search("aébéc", 0, 3)), show(p.match("aébéc", 1, 2)))
print(show(re.compile("^b").search("ab", 1)), show(re.compile("b$").search("abc", 0, 2)))

# Groups in detail.
m = re.match("(a)(x)?(b)", "ab")
print(m.groups(), m.group(2), m.span(2), m.start(2), m.end(2), m.start(), m.end(3), m.span())
print(re.match("a", "a").groups())

# split: patterns that never match nothing.
for pattern, subject, maxsplit in [(",", "a,b,,c", 0), (",", "a,b,c", 1), (",+", "a,,b,,,c", 2),
                                   (" ", "", 0), ("x", "abc", 0), ("\\s+", " a b  c ", 0),
                                   ("é", "aébéc", 0), ("[,;]", "a;b,c", 5)]:
    print(re.compile(pattern).split(subject, maxsplit), re.compile(pattern).split(subject, maxsplit=maxsplit))

# sub: group references, literal backslashes, callables, counts.
for pattern, repl, subject, count in [
    ("a", "o", "banana", 0),
    ("a", "o", "banana", 2),
    ("(a)(n)", "\\2\\1", "banana", 0),
    ("(a)(n)", "\\g<2>\\g<1>", "banana", 0),
    ("(a)", "[\\g<0>]", "cat", 0),
    ("(a)|(b)", "<\\1\\2>", "abc", 0),
    ("(\\d+)", "\\1\\1", "a1b22", 0),
    ("x", "\\\\", "axb", 0),
    ("é", "e", "café é", 0),
    ("(.)é", "\\1-", "aébé", 1),
]:
    print(re.sub(pattern, repl, subject, count), re.compile(pattern).sub(repl, subject, count=count))
print(re.sub("(\\w)(\\d)", lambda m: m.group(2) + m.group(1), "a1 b2 c"))
print(re.sub("[aeiou]", lambda m: m.group(0).upper(), "regular expression", count=3))
kept = []
print(re.sub("(.)", lambda m: kept.append(m) or "", "xyz"), [m.group(1) for m in kept])
