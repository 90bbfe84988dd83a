"""/settings.toml: the reader's rules as os.getenv and supervisor.get_setting
see them, and the sizes the firmware reads at the start of every run (with
its report of a value it cannot use)."""
import os
import unittest

from board import LINE_CLEAR
from test_code import program

# Each line exercises one rule of the reader; the expected getenv text and
# typed value follow (None: no readable value; ValueError: get_setting
# refuses it; 'dflt': the default given, so the key was not found).
TOML = (b'HEX = 0x4000\n'
        b'OCT = 010\n'
        b'NEG = -42\n'
        b'BIG = 3000000000\n'
        b'QUOTED = "16384"\n'
        b'NAME = hello world   # comment\n'
        b'TAB = "a\\tb"\n'
        b'ESC = "\\u00e9\\U0001F40D\\"\\\\\\q" # comment\n'
        b'TRUE = true\n'
        b'FALSE = false\n'
        b'THREE = 3\n'
        b'HALF = 2.5\n'
        b'INF = -inf\n'
        b'WORD = abc\n'
        b'HUGE = "\\U00110000"\n'
        b'SURROGATE = "\\uD800"\n'
        b'SHORT = "\\u12"\n'
        b'OPEN = "no end\n'
        b'TRAIL = "x" y\n'
        b'EMPTY =\n'
        b'PREFIX_LONGER = 1\n'
        b'  INDENTED\t=\t7\n'
        b'CRLF = 5\r\n'
        b'CRLF_QUOTED = "5"\r\n'
        b'LONG = 0000000000000000000000000000000000000000000000001\n'
        b'[section]\n'
        b'AFTER = 1\n')
CASES = [
    ('HEX', '0x4000', 16384),
    ('OCT', '010', 8),
    ('NEG', '-42', -42),
    ('BIG', '3000000000', 3000000000.0),  # too large for an int: read as a float
    ('QUOTED', '16384', '16384'),
    ('NAME', 'hello world', ValueError),
    ('TAB', 'a\tb', 'a\tb'),
    ('ESC', 'é🐍"\\q', 'é🐍"\\q'),
    ('TRUE', 'true', True),
    ('FALSE', 'false', False),
    ('THREE', '3', 3),
    ('HALF', '2.5', 2.5),
    ('INF', '-inf', float('-inf')),
    ('WORD', 'abc', ValueError),
    ('HUGE', None, ValueError),
    ('SURROGATE', None, ValueError),
    ('SHORT', None, ValueError),
    ('OPEN', None, ValueError),
    ('TRAIL', None, ValueError),
    ('EMPTY', None, ValueError),
    ('PREFIX', None, 'dflt'),
    ('INDENTED', '7', 7),
    ('CRLF', '5', 5),
    ('CRLF_QUOTED', '5', '5'),
    ('LONG', '0' * 48 + '1', ValueError),
    ('AFTER', None, 'dflt'),
    ('NAME\x00x', None, 'dflt'),  # a NUL in the key does not end it early
    ('MISSING', None, 'dflt'),
]
READER = b'''import os, supervisor
for key in %r:
    try:
        typed = repr(supervisor.get_setting(key, "dflt"))
    except ValueError as e:
        typed = "ValueError " + str(e)
    print(repr(os.getenv(key)), typed)
print(os.getenv("MISSING", 5), repr(os.getenv("HEX", 5)))
'''

RECURSE = b'''def depth(n):
    try:
        return depth(n + 1)
    except RuntimeError:
        return n
print(depth(0))
'''


def expected_line(text, typed):
    if typed is ValueError:
        typed_text = 'ValueError Invalid value'
    else:
        typed_text = repr(typed)
    return ('%r %s' % (text, typed_text)).encode()


class Reader(unittest.TestCase):
    def test_each_rule_through_getenv_and_get_setting(self):
        keys = tuple(key for key, _, _ in CASES)
        run = program(self, READER % (keys,), **{'/settings.toml': TOML}).run([(1500, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.console.split(b'\r\n')[1:len(CASES) + 2]
        for (key, text, typed), line in zip(CASES, lines):
            with self.subTest(key=key):
                self.assertEqual(line, expected_line(text, typed))
        self.assertEqual(lines[-1], b"5 '0x4000'")


class StartUpSizes(unittest.TestCase):
    def depth(self, console):
        return int(console.split(b'code.py output:\r\n')[1].split(b'\r\n')[0])

    def test_pystack_size_is_read_again_at_the_next_run(self):
        image = program(self, RECURSE)
        settings = os.path.join(image.folder, 'settings.toml')
        with open(settings, 'wb') as f:
            f.write(b'KORVANE_PYSTACK_SIZE = 0x2000\n')
        run = image.run([(2000, 'host-copy', '"%s" "/settings.toml"' % settings), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        first, second = [int(part.split(b'\r\n')[0]) for part in run.console.split(b'code.py output:\r\n')[1:]]
        # Four times the default stack holds about four times the frames.
        self.assertGreater(second, 3 * first)

    def test_unusable_values_are_reported_and_the_default_is_used(self):
        default = self.depth(program(self, RECURSE).run([(1500, 'quit')]).console)
        for value, why in ((b'"4096"', b'Invalid format'),
                           (b'3000000000', b'Invalid format'),  # beyond 32 bits
                           (b'4096 x', b'Invalid format'),
                           (b'0x100000000000000000', b'Internal error'),  # longer than an integer's text
                           (b'"\\U00110000"', b'Invalid unicode escape'),
                           (b'100000000', None)):  # more than the heap: quietly the default
            with self.subTest(value=value):
                run = program(self, RECURSE, **{'/settings.toml': b'KORVANE_PYSTACK_SIZE = %s\n' % value}).run(
                    [(1500, 'quit')])
                report = b"An error occurred while retrieving 'KORVANE_PYSTACK_SIZE':\r\n%s\r\n" % why if why else b''
                self.assertTrue(run.console.startswith(report + LINE_CLEAR + b'code.py output:\r\n'), run.console)
                self.assertEqual(self.depth(run.console), default)


if __name__ == '__main__':
    unittest.main()
