# The regular-expression engine where it differs from CPython's: its syntax
# (\b is a backspace, '{' a literal, no back-references, '$' only at the very
# end, '.' any character), \d \s \w over ASCII only, split and sub stopping at
# the first empty match, flags ignored, str and bytes kept apart, its limits
# and its errors.
import re


def attempt(f, *args):
    try:
        return f(*args)
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)


def show(m):
    if m is None:
        return "None"
    return " ".join([repr(m.group(0)), str(m.span())] + [repr(g) for g in m.groups()])


print("syntax")
for pattern, subject in [
    ("a\\bc", "a\bc"),      # a backspace, not a word boundary
    ("a{2}", "a{2}"),       # braces are literal
    ("(a)\\1", "a1"),       # no back-references: \1 is "1"
    ("\\x41", "x41"),       # no hex escapes
    ("\\0", "0"),
    ("a$", "a\n"),          # $ only at the very end
    ("a.c", "a\nc"),        # . matches a newline too
    ("[]a]", "]a"),         # the first ] ends the class: an empty class
    ("[z-a]", "m"),         # a reversed range matches nothing
    ("a**", "aaa"),         # a repeat of a repeat
    ("a+*", "aaa"),
    ("a*??", "aaa"),
    ("\\w+", "été"),        # \w, \d and \s are ASCII
    ("\\W", "é"),
    ("\\s", "\xa0"),
    ("\\S", "\xa0"),
    ("\\d", "\u0663"),
    ("[\\w]", "é"),
    ("[^\\W]", "é"),
]:
    print(repr(pattern), repr(subject), show(re.match(pattern, subject)))

print("bytes")
print(show(re.match(b".", "é".encode())), show(re.match(b"[\xc3\xa9]+", b"\xa9\xc3x")))
print(show(re.search(b"\\W+", b"ab\xff\x80cd")), show(re.match(b"[^a]", b"\xe9")))

print("split and sub")
print(re.compile("a*").split("bab"), re.compile("x*").split("axbxc"), re.compile("b|").split("abc"))
print(re.compile(",").split("a,b,,c", -1), re.compile(",").split("a,b", maxsplit=-3))
print(re.sub("x*", "-", "abc"), re.sub("b|", "-", "abc"), re.sub("a", "b", "aaa", -1))
s = "hello world"
print(re.sub("z", "y", s) is s, re.compile("z").sub("y", s) is s, re.sub("x*", "-", s) is s)
print(attempt(re.compile("(a)").split, "bab"), re.compile("(a)").split("bbb"), re.compile("(x*)").split("abc"))

print("replacement text")
for repl in ["\\n", "x\\", "\\g<1", "\\g<a>", "\\g<1>>", "\\0\\0", "\\\\1", "\\q\\é", "\\01"]:
    print(repr(repl), repr(re.sub("(a)", repl, "cat")))
print(re.sub("(a)", lambda m: "\\1!", "cat"))
print(attempt(re.sub, "(a)", "\\2", "cat"), attempt(re.sub, "(a)", "\\g<99999999999>", "cat"))
print(attempt(re.sub, "a", "\\1", "cat"), attempt(re.sub, "(a)|b", "\\3", "b"))
print(re.sub("(a)|b", "<\\1>", "ab"))

print("flags and positions")
print(show(re.compile("A", 2).match("a")), re.sub("a", "b", "aA", 0, 2), re.sub("a", "b", "aaa", flags=2))
print(show(re.match("b", "ab", 1)), show(re.search("a", "ab", 1)), show(re.match(re.compile("b"), "ab", 1)))

print("objects")
p = re.compile("(a)(b)?")
m = p.match("a")
print(re.match("<re 0x[0-9a-f]+>$", repr(p)) is not None, m, re.match("", ""), re.error is ValueError)
print(type(p).__name__, type(m).__name__)
print(m.group(), attempt(m.group, 3), attempt(m.group, -1), attempt(m.span, 3), attempt(m.start, -2))
print(m.start(2), m.end(2), attempt(m.group, "x"))

print("kinds")
print(attempt(re.match, "a", b"a"), attempt(re.match, b"a", "a"), attempt(re.search, "a", 5))
print(attempt(re.compile, 5), attempt(re.compile, ["a"]))
print(attempt(re.sub, "a", b"b", "a"), attempt(re.sub, "a", lambda m: 5, "a"), attempt(re.sub, b"a", "x", b"a"))
print(attempt(re.compile("a").split, b"a"))

print("compile errors")
for pattern in ["(", "(a", "((a)", "a(?", "(?", "(?:", "[a", "[", "[^", "a\\", "[a\\", "*", "+a", "?", "a|*",
                "(*)", "(?:*)", "(|+)", "(?P<n>a)", "(?=a)", "(?!a)", "[\\d-z]", "[a-\\d]", "[\x00]", "[a-\x00]",
                "[\\\x00]", "a)", ")", "(a))", "a)b(", "a)("]:
    print(repr(pattern), attempt(re.compile, pattern))
print(show(re.match("a\x00b", "a\x00b")), show(re.match("[\\d-]+", "1-2")), show(re.match("[a-]", "-")))

print("limits")
for name, ok, too_many in [
    ("groups", "()" * 63, "()" * 64),
    ("class pairs", "[" + "a" * 127 + "]", "[" + "a" * 128 + "]"),
    ("* body", "(?:" + "a" * 62 + ")*", "(?:" + "a" * 63 + ")*"),
    ("+ body", "(?:" + "a" * 63 + ")+", "(?:" + "a" * 64 + ")+"),
    ("? body", "(?:" + "a" * 63 + ")?", "(?:" + "a" * 64 + ")?"),
    ("| left", "a" * 62 + "|b", "a" * 63 + "|b"),
    ("| right", "a|" + "b" * 63, "a|" + "b" * 64),
    ("loop marks", "(?:)*" * 254, "(?:)*" * 255),
    ("marked * body", "(?:" + "a" * 58 + "|)*", "(?:" + "a" * 59 + "|)*"),
]:
    compiled = re.compile(ok)
    print(name, compiled.match("a" * 70).span(), attempt(re.compile, too_many))

print("depth")
print(attempt(re.compile, "(?:" * 30000 + "a" + ")" * 30000))
print(attempt(re.match, "(?:ab)*", "ab" * 30000), attempt(re.match, "(a*)*b", "a" * 30000))
print(re.compile("(a)").search("x" * 30000 + "a" * 30000).span())
print(show(re.match("(a)", "a")), len(re.compile("x").split("ax" * 5000)))
