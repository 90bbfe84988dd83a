#!/usr/bin/env python3
"""Differential test of the interpreter against python3.

A seeded generator writes small programs that are deterministic and
terminate under both interpreters: integer and big-integer arithmetic,
strings, bytes, lists, tuples, ranges, dicts, sets, comprehensions,
functions with every parameter kind, closures, classes with inheritance,
properties, special methods and super(), generators, try/except/finally/with
and %-, format() and f-string formatting. Each program is a run of numbered
snippets after a small prelude; every snippet prints its results, and an
operation that may fail is evaluated through t(), which prints the class of
the exception instead of its message (message texts are the system's own).

Each program runs under gorsk and under python3; standard output and the exit
status (0, or 1 for an uncaught exception) must agree. A differing program is
cut down to the first snippet whose output differs, then reduced: expression
snippets by finding the smallest sub-expression whose value differs,
statement snippets by deleting lines while the difference stays.

The generator stays away from what differs on purpose: floats are only
small dyadic values (exact in single precision), dicts and sets print sorted,
nothing prints an address, hash of strings or big numbers, sort keys are
distinct (the sort is not stable), recursion stays shallow, and features the
interpreter leaves out (step slices of str/bytes/tuple, reflected comparisons,
positional-only parameters, diamond inheritance, ...) are not generated.

Exit status: 0 when every program agrees, 1 when any differs, 77 when no
python3 is available to compare with.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

PRELUDE = '''\
def show(v):
    if type(v) is dict:
        return '{' + ', '.join([show(k) + ': ' + show(v[k]) for k in sorted(v)]) + '}'
    if type(v) is set or type(v) is frozenset:
        return type(v).__name__ + '(' + show(sorted(v)) + ')'
    if type(v) is list:
        return '[' + ', '.join([show(x) for x in v]) + ']'
    if type(v) is tuple:
        return '(' + ', '.join([show(x) for x in v]) + (',)' if len(v) == 1 else ')')
    return repr(v)


def t(f):
    try:
        return show(f())
    except UnicodeError:
        return '!UnicodeError'
    except Exception as e:
        return '!' + type(e).__name__


def setitem(o, i, v):
    o[i] = v


'''


class Snippet:
    """Source lines of one snippet; when the snippet prints a single
    expression, exprs lists its sub-expressions innermost first and setup
    the lines that bind its variables."""

    def __init__(self, lines, exprs=None, setup=()):
        self.lines = lines
        self.exprs = exprs
        self.setup = list(setup)


def q(s):
    return repr(s)


class Gen:
    def __init__(self, rng):
        self.r = rng

    def pick(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    def ri(self, a, b):
        return self.r.randint(a, b)

    # ---- integers -------------------------------------------------------
    def int_leaf(self):
        k = self.r.random()
        if k < 0.45:
            return str(self.ri(-20, 20))
        if k < 0.65:
            v = self.pick([2 ** 30 - 1, 2 ** 30, 2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 15,
                           2 ** 16 - 1, 2 ** 16, 2 ** 47, 2 ** 48 - 1, 2 ** 64, 10 ** 9, 65535, 46341])
            v += self.ri(-1, 1)
            return str(v if self.chance(0.6) else -v)
        if k < 0.72:
            # Digits at their extremes (16-bit digits of 0, 1, 0x7fff, 0x8000,
            # 0xfffe, 0xffff) exercise carries, borrows and quotient estimates.
            v = 0
            for _ in range(self.ri(1, 8)):
                v = (v << 16) | self.pick([0, 1, 0x7fff, 0x8000, 0xfffe, 0xffff])
            return str(v if self.chance(0.5) else -v)
        bits = self.ri(1, 200)
        v = self.r.getrandbits(bits)
        if self.r.random() < 0.2:
            v = (1 << bits) - 1 if self.chance(0.5) else 1 << bits
        return str(v if self.chance(0.5) else -v)

    def int_expr(self, depth, out):
        """Returns an int expression; appends every sub-expression to out."""
        if depth <= 0 or self.chance(0.25):
            e = self.int_leaf()
            if getattr(self, 'variables', None) is not None and self.chance(0.6):
                name = 'v%d' % len(self.variables)
                self.variables.append((name, e))
                return name
            if e.startswith('-'):
                e = '(' + e + ')'
            return e
        k = self.r.random()
        if k < 0.55:
            op = self.pick(['+', '-', '*', '//', '%', '&', '|', '^', '+', '-', '*'])
            e = '(%s %s %s)' % (self.int_expr(depth - 1, out), op, self.int_expr(depth - 1, out))
        elif k < 0.65:
            op = self.pick(['<<', '>>'])
            e = '(%s %s %d)' % (self.int_expr(depth - 1, out), op, self.pick([0, 1, 2, 15, 16, 17, 29, 30, 31,
                                                                           32, 33, 47, 63, 64, 65, 100, -1]))
        elif k < 0.72:
            e = '(%s ** %d)' % (self.int_leaf() if self.chance(0.5) else str(self.ri(-9, 9)), self.ri(0, 7))
            e = e.replace('(-', '((-', 1).replace(' **', ') **', 1) if e.startswith('(-') else e
        elif k < 0.8:
            op = self.pick(['-', '~', 'abs', '+'])
            inner = self.int_expr(depth - 1, out)
            e = 'abs(%s)' % inner if op == 'abs' else '(%s%s)' % (op, inner)
        elif k < 0.86:
            e = 'divmod(%s, %s)' % (self.int_expr(depth - 1, out), self.int_expr(depth - 1, out))
            out.append(e)
            return '%s[%d]' % (e, self.ri(0, 1))
        elif k < 0.9:
            # int(): a comparison's bool is no modulus here.
            e = 'pow(int(%s), %d, int(%s))' % (self.int_expr(depth - 1, out), self.ri(1, 40), self.int_expr(depth - 1, out))
        elif k < 0.94:
            op = self.pick(['<', '<=', '==', '!=', '>', '>='])
            e = '(%s %s %s)' % (self.int_expr(depth - 1, out), op, self.int_expr(depth - 1, out))
        elif k < 0.97:
            e = self.pick(['max', 'min'])
            e = '%s(%s, %s)' % (e, self.int_expr(depth - 1, out), self.int_expr(depth - 1, out))
        else:
            e = 'int(str(%s))' % self.int_expr(depth - 1, out)
        out.append(e)
        return e

    def snip_int_expr(self):
        # Leaves are often variables: constant operands would be folded by
        # the compiler and never reach the interpreter's own arithmetic.
        subs = []
        self.variables = []
        e = self.int_expr(self.ri(1, 4), subs)
        if e not in subs:
            subs.append(e)
        setup = ['%s = %s' % (name, value) for name, value in self.variables]
        self.variables = None
        return Snippet(setup + ['print(t(lambda: %s))' % e], subs, setup)

    def snip_int_methods(self):
        x = self.int_leaf()
        y = self.pick([x, '(%s)' % x])
        lines = ['x = %s' % x]
        n = self.ri(0, 12)
        lines.append('print(t(lambda: x.bit_length()), t(lambda: hex(x)), t(lambda: oct(x)), t(lambda: bin(x)))')
        lines.append("print(t(lambda: x.to_bytes(%d, 'little')), t(lambda: x.to_bytes(%d, 'big')))" % (n, n))
        # At least one byte: python3 lets -1 through into no bytes when signed.
        lines.append("print(t(lambda: x.to_bytes(%d, 'big', signed=True)), t(lambda: (-x).to_bytes(%d, 'little', signed=True)))"
                     % (max(n, 1), max(n, 1)))
        lines.append("print(t(lambda: int.from_bytes(abs(x).to_bytes(30, 'big'), 'big')), t(lambda: int.from_bytes(bytes([%s]), '%s')))"
                     % (', '.join(str(self.ri(0, 255)) for _ in range(self.ri(0, 9))), self.pick(['big', 'little'])))
        base = self.pick([2, 8, 10, 16, 36, 0])
        lines.append("print(t(lambda: int(%s, %d)), t(lambda: int(%s)), t(lambda: int(' 12 ')), t(lambda: int('-0x1f', 0)))"
                     % (q(self.pick(['101', 'ff', 'FF', '0x1f', '0o17', '0b11', 'zz', '12_3', '-77', '+5', ''])), base,
                        q(self.pick(['42', '-0', '1_000', ' 7', 'x', '3.5', '99999999999999999999']))))
        lines.append('print(t(lambda: x == %s), t(lambda: hash(x) == hash(%s)), t(lambda: bool(x)), t(lambda: -x < x))' % (y, y))
        return Snippet(lines)

    # ---- formatting -----------------------------------------------------
    def snip_format(self):
        lines = []
        vals = [self.int_leaf() if self.chance(0.3) else str(self.ri(-300, 300)) for _ in range(3)]
        for v in vals:
            pfmt = self.pick(['%d', '%5d', '%-5d|', '%05d', '%+d', '% d', '%x', '%#x', '%X', '%#X', '%o', '%#o',
                              '%i', '%u', '%3x', '%-8o|', '%08X', '%r', '%s', '%.3d', '%c'])
            if pfmt == '%c':
                v = str(self.ri(32, 126))
            ffmt = self.pick(['{}', '{:d}', '{:5}', '{:<6}|', '{:>6}', '{:^7}|', '{:^6}|', '{:*^9}', '{:+}', '{: }',
                              '{:08}', '{:#x}', '{:#b}', '{:#o}', '{:X}', '{:_}', '{:,}', '{:_x}', '{:_b}', '{:x}',
                              '{:b}', '{:o}', '{:=+8}', '{:0=8}', '{:-}', '{:n}', '{:>+10,}', '{!r}', '{!s:>4}',
                              '{:c}', '{0}{0}', '{0:>{1}}', '{:07_}', '{:08,}', '{:09_x}', '{:+010_}'])
            if ffmt == '{:c}':
                v = str(self.ri(32, 126))
            lines.append('print(t(lambda: %s %% %s), t(lambda: %s.format(%s, 5)))' % (q(pfmt), v, q(ffmt), v))
        s = q(self.rand_str(0, 5))
        sfmt = self.pick(['%s', '%5s|', '%-5s|', '%.2s|', '%r', '%3.1s|', '%%%s'])
        ffmt = self.pick(['{}', '{:5}|', '{:>5}', '{:^6}|', '{:^5}|', '{:.2}', '{:*<4}', '{!r}', '{:s}', '{:=5}',
                          '{:d}', '{0}-{1}', '{a}', '{}{}', '{1}', '{', '}', '{{}}', '{:5.1}|', '{!x}'])
        lines.append('print(t(lambda: %s %% %s), t(lambda: %s.format(%s, a=1)))' % (q(sfmt), s, q(ffmt), s))
        tup = '(%d, %s, %s)' % (self.ri(-9, 99), s, self.pick(['2.5', '-0.75', '3', '[1]', '(2,)', 'None']))
        f2 = self.pick(['%d %s %s', '%s|%r|%s', '%5.1f|%s|%s', '%x %s', '%d %s', '%d %s %s %s', '%(a)s',
                        '%*d|%s', '%-*d|%s|%s', '%.3f %s %s', '%e %s %s'])
        lines.append('print(t(lambda: %s %% %s))' % (q(f2), tup))
        lines.append("print(t(lambda: '%%(k)s=%%(v)d' %% {'k': %s, 'v': %d}))" % (s, self.ri(-50, 50)))
        x = self.ri(-999, 999)
        lines.append('x = %d' % x)
        lines.append('y = %s' % s)
        lines.append(self.pick(['print(f"{x}|{y}|{x:>6}|{y!r}|{x:#x}")', 'print(f"<{y:^8}>{x:+05}")',
                                'print(f"{x * 2} {len(y)} {y}{y}")', 'print(f"{{x}} {x:,} {x:_b}")',
                                'print(f"{x=} {x%7}")']))
        for v in ['2.5', '-0.75', '1024.0', '0.125', '-3.0', '7.5', '0.0']:
            if self.chance(0.3):
                ffmt = self.pick(['%.3f', '%.4f', '%g', '%5.2f|', '%-8.3f|', '%+.1f', '%.1e', '%E', '%f'])
                gfmt = self.pick(['{:.3f}', '{:g}', '{:8.2f}|', '{:+.4f}', '{:.2e}', '{}', '{:.3%}', '{:G}',
                                  '{:010.3f}', '{:<8.1f}|', '{:,.2f}', '{:012_.3f}', '{:+011,.1f}', '{:>10_.2f}'])
                lines.append('print(t(lambda: %s %% %s), t(lambda: %s.format(%s)), t(lambda: str(%s)))'
                             % (q(ffmt), v, q(gfmt), v, v))
        return Snippet(lines)

    # ---- floats ---------------------------------------------------------
    def dyadic(self):
        return str(self.ri(-40, 40) / 4)

    def snip_float(self):
        a, b = self.dyadic(), self.dyadic()
        lines = ['a = %s' % a, 'b = %s' % b]
        ops = ['a + b', 'a - b', 'a * b', 'a // b', 'a % b', 'divmod(a, b)', 'a / 2', 'b / -4', 'a < b', 'a == b',
               'int(a)', 'round(a)', 'round(b)', 'abs(a)', '-b', 'a ** 2', 'float(%s)' % q(a), 'a == int(a)',
               'hash(float(int(a))) == hash(int(a))', 'max(a, b)', 'min(a, b, 0)', '%d / %d' % (self.ri(-40, 40), self.pick([1, 2, 4, -8])),
               'int(a * 4) // 3', 'a + %d' % self.ri(-5, 5), '%d - b' % self.ri(-5, 5), 'round(a, 1)', 'bool(a)',
               'a * 0', '[a, b]', 'float(%d)' % self.ri(-100, 100), 'str(a)', 'a != b', '7 // b', '7 % b']
        for _ in range(5):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(ops), self.pick(ops)))
        return Snippet(lines)

    # ---- strings --------------------------------------------------------
    def rand_str(self, lo, hi, alphabet='ab c,-xA\t'):
        return ''.join(self.pick(alphabet) for _ in range(self.ri(lo, hi)))

    def bound(self):
        return self.pick(['None', str(self.ri(-8, 8)), str(self.ri(-3, 3))])

    def str_op(self, s, ascii_only):
        sub = q(self.pick([self.rand_str(0, 2), ',', ' ', 'a', 'ab', '', 'x,', '-']))
        sub2 = q(self.rand_str(0, 2))
        i, j = self.bound(), self.bound()
        if "''" in (sub, sub2):
            # An empty needle with bounds past the end: the bounds act as
            # clamped slice bounds here, so such cases are left out.
            i = j = 'None'
        n = self.ri(-2, 4)
        ops = [
            's[%s]' % self.ri(-9, 9), 's[%s:%s]' % (i, j), 's[%s:]' % i, 's[:%s]' % j, 's[%s:%s:1]' % (i, j),
            'len(s)', 's + %s' % sub, 's * %d' % n, '%d * s' % n, '%s in s' % sub, 's < %s' % sub, 's == %s' % sub,
            's.find(%s)' % sub, 's.find(%s, %s, %s)' % (sub, i, j), 's.rfind(%s, %s)' % (sub, i),
            's.index(%s)' % sub, 's.rindex(%s, %s, %s)' % (sub, i, j), 's.count(%s)' % sub,
            's.count(%s, %s, %s)' % (sub, i, j), 's.startswith(%s)' % sub, 's.endswith(%s, %s)' % (sub, i),
            's.startswith((%s, %s), %s, %s)' % (sub, sub2, i, j), 's.endswith((%s,))' % sub,
            's.strip()', 's.lstrip()', 's.rstrip()', 's.strip(%s)' % sub, 's.lstrip(%s)' % sub,
            's.rstrip(%s)' % sub, 's.split()', 's.split(None, %d)' % n, 's.split(%s)' % sub,
            's.split(%s, %d)' % (sub, n), 's.rsplit(%s)' % sub, 's.rsplit(%s, %d)' % (sub, n),
            's.rsplit()', 's.splitlines()', 's.splitlines(True)', '%s.join(s)' % sub,
            '%s.join([s, s, %s])' % (sub, sub2), 's.replace(%s, %s)' % (sub, sub2),
            's.replace(%s, %s, %d)' % (sub, sub2, n), 's.partition(%s)' % sub, 's.rpartition(%s)' % sub,
            's.center(%d)' % (2 * self.ri(0, 6)), 's.lower()', 's.upper()', 's.isspace()', 's.isalpha()',
            's.isdigit()', 's.isupper()', 's.islower()', 'list(s)', 'sorted(s)', 'repr(s)', 'str(s)',
            's.encode()', 'ord(s[0])', 'tuple(s)', 'set(s)', 'max(s)', 'min(s)', 's.split(%s)[::-1]' % sub,
            '[c for c in s if c != %s]' % q(self.pick('ab ,')), 's.find(%s) == s.index(%s)' % (sub, sub),
            'next(enumerate(s))', 'list(reversed(s))', 'str(s) is s', 's[%s:%s] + s' % (i, j),
        ]
        if not ascii_only:
            # center() measures bytes; case and class tests are ASCII-only.
            ops = [o for o in ops if not re.search(r'center|lower|upper|is[a-z]+\(', o)]

        return self.pick(ops)

    def snip_str(self):
        alph = self.pick(['ab c,-xA\t', 'ab1 2\n\r', 'a\u00e9\u20ac,x \U0001f600', "a'b\"\\ \x01\x7f"])
        s = self.rand_str(0, 9, alph)
        lines = ['s = %s' % q(s)]
        for _ in range(6):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.str_op(s, alph.isascii()), self.str_op(s, alph.isascii())))
        lines.append('print(repr(s))')
        return Snippet(lines)

    def snip_bytes(self):
        b = bytes(self.pick(b'abc ,\x00\xff\n-') for _ in range(self.ri(0, 8)))
        sub = repr(bytes(self.pick(b'ab ,\x00') for _ in range(self.ri(0, 2))))
        i, j = self.bound(), self.bound()
        if sub == "b''":
            i = 'None'
        ops = ['b[%d]' % self.ri(-9, 9), 'b[%s:%s]' % (i, j), 'len(b)', 'b + %s' % sub, 'b * %d' % self.ri(-1, 3),
               '%s in b' % sub, '%d in b' % self.pick([97, 0, 255, 32]), 'b.find(%s)' % sub,
               'b.count(%s)' % sub, 'b.split(%s)' % sub, 'b.split()', 'b.replace(%s, b"Z")' % sub, 'b.strip()',
               'b.hex()', 'bytes.fromhex(b.hex())', 'list(b)', 'bytes(list(b))', 'b.startswith(%s)' % sub,
               'b.upper()', 'b.lower()', 'b.partition(%s)' % sub, '%s.join([b, b])' % sub, 'b == %s' % sub,
               'b < %s' % sub, 'b.rfind(%s, %s)' % (sub, i), 'b.index(%s)' % sub, 'b.decode()', 'bytes(%d)' % self.ri(-1, 4),
               'bytes([%d, %d])' % (self.ri(0, 300), self.ri(0, 10)), 'b"%d-%s" % (5, b)', 'b.isdigit()', 'b.isspace()', 'b.center(10)', 'b.lstrip(%s)' % sub,
               'b.rsplit(%s, 1)' % sub, 'b.endswith(%s)' % sub, 'sorted(b)',
               'bytes(b"abc"[%s:%s])' % (i, j), 'str(b, "utf-8")', 'b.decode("utf-8")']
        lines = ['b = %r' % b]
        for _ in range(5):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(ops), self.pick(ops)))
        return Snippet(lines)

    # ---- lists, tuples, ranges ------------------------------------------
    def small_list(self):
        return '[%s]' % ', '.join(str(self.ri(-5, 9)) for _ in range(self.ri(0, 6)))

    def snip_list(self):
        lines = ['l = %s' % self.small_list(), 'm = l']
        muts = [
            'l.append(%d)' % self.ri(-5, 9), 'l.extend(%s)' % self.small_list(), 'l.extend(range(%d))' % self.ri(0, 3),
            'l.insert(%d, %d)' % (self.ri(-9, 9), self.ri(0, 9)), 'print(t(lambda: l.pop()))',
            'print(t(lambda: l.pop(%d)))' % self.ri(-6, 6), 'print(t(lambda: l.remove(%d)))' % self.ri(-5, 9),
            'l.reverse()', 'l.sort()', 'l.sort(reverse=True)', 'l.sort(key=lambda v: -v)',
            'l[%d:%d] = %s' % (self.ri(-6, 6), self.ri(-6, 6), self.small_list()),
            'l[%s:%s] = l' % (self.bound(), self.bound()), 'l[%d:%d] = (7, 8)' % (self.ri(-4, 4), self.ri(-4, 4)),
            'print(t(lambda: setitem(l, %d, 0)))' % self.ri(-7, 7), 'l += %s' % self.small_list(),
            'l += (1, 2)', 'l += [l[0]] if l else []',
            'del l[%d:%d]' % (self.ri(-6, 6), self.ri(-6, 6)), 'if l:\n    del l[%d %% len(l)]' % self.ri(0, 9),
            'if l:\n    l[%d %% len(l)] = %d' % (self.ri(0, 9), self.ri(-9, 9)), 'if len(l) > 1:\n    del l[-2]', 'del l[:%d]' % self.ri(-3, 3), 'l = l + l',
            'l = l * %d' % self.ri(-1, 2), 'l.clear()' if self.chance(0.2) else 'l = l[:]',
            'l = [x * 2 for x in l if x %% 3 != %d]' % self.ri(0, 2), 'l = sorted(l, reverse=True)',
            'l = list(reversed(l))', 'l = l[::-1]', 'l = l[::%d]' % self.pick([2, -2, 3, -1]),
            'l = l[%s:%s:%s]' % (self.bound(), self.bound(), self.pick(['2', '-1', '-3', 'None'])),
        ]
        for _ in range(self.ri(3, 7)):
            lines.append(self.pick(muts))
            lines.append('print(l, m == l, len(l))')
        reads = ['l.index(%d)' % self.ri(-5, 9), 'l.index(%d, %s, %s)' % (self.ri(-5, 9), self.ri(-5, 5), self.ri(-5, 5)),
                 'l.count(%d)' % self.ri(-5, 9), 'l < %s' % self.small_list(), 'l == %s' % self.small_list(),
                 'l >= %s' % self.small_list(), '%d in l' % self.ri(-5, 9), 'sum(l)', 'max(l)', 'min(l)',
                 'sorted(l)', 'l[%d]' % self.ri(-7, 7), 'l[%s:%s:%s]' % (self.bound(), self.bound(), self.pick(['1', '2', '-1', '-2', '0', 'None'])),
                 'l.copy()', 'list(enumerate(l))', 'list(zip(l, l[1:]))', 'list(map(lambda v: v + 1, l))',
                 'list(filter(None, l))', 'any(l)', 'all(l)', 'l == tuple(l)', '[l] * 2', 'l * 0',
                 'max(l, default=-1)', 'min(l, key=lambda v: (abs(v), v))', 'sorted(l, key=lambda v: (v % 3, v))']
        lines.append('print(t(lambda: %s), t(lambda: %s), t(lambda: %s))' % (self.pick(reads), self.pick(reads), self.pick(reads)))
        return Snippet(lines)

    def snip_tuple(self):
        tt = '(%s)' % ''.join('%s, ' % self.pick(['1', '2', '"a"', '(3,)', 'None', '-4', '0']) for _ in range(self.ri(0, 5)))
        lines = ['u = %s' % tt]
        ops = ['u[%d]' % self.ri(-6, 6), 'u[%s:%s]' % (self.bound(), self.bound()), 'u + (9,)', 'u * %d' % self.ri(-1, 3),
               'u.count(1)', 'u.index(%s)' % self.pick(['1', '"a"', 'None', '7']), 'len(u)', 'u == %s' % tt,
               'hash(u) == hash(%s)' % tt, 'u < (1, 2)', 'u >= ()', '"a" in u', 'list(u)', 'tuple(list(u))',
               'u[%s:%s:1]' % (self.bound(), self.bound()), 'u == list(u)', 'tuple(u) is u', 'u[:0] == ()',
               'sorted(u, key=repr)', 'tuple(x for x in u if x)', 'u.index(1, 1)']
        for _ in range(3):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(ops), self.pick(ops)))
        n = self.ri(0, 5)
        lines.append('v = tuple(range(%d))' % n)
        lines.append(self.pick(['try:\n    p, q = v\n    print(p, q)\nexcept ValueError:\n    print("ValueError")',
                                'try:\n    p, *q, r = v\n    print(p, q, r)\nexcept ValueError:\n    print("ValueError")',
                                'try:\n    *p, q = v\n    print(p, q)\nexcept ValueError:\n    print("ValueError")',
                                'try:\n    (p, q), r = v[:2], v[2:]\n    print(p, q, r)\nexcept ValueError:\n    print("ValueError")',
                                'try:\n    p, q, r = iter(v)\n    print(p, q, r)\nexcept ValueError:\n    print("ValueError")']))
        return Snippet(lines)

    def snip_range(self):
        a, b, c = self.ri(-10, 10), self.ri(-10, 20), self.pick([1, 2, 3, -1, -2, -3, 0, 7])
        lines = ['print(t(lambda: range(%d, %d, %d)))' % (a, b, c)]
        if c != 0:
            lines.append('r = range(%d, %d, %d)' % (a, b, c))
            ops = ['len(r)', 'list(r)', 'r[%d]' % self.ri(-5, 5), 'r[%s:%s]' % (self.bound(), self.bound()),
                   'r[%s:%s:%s]' % (self.bound(), self.bound(), self.pick(['-1', '2', '-2'])), '%d in r' % self.ri(-10, 20),
                   'list(reversed(r))', 'sum(r)', 'bool(r)', 'list(r[::-1])', 'r.start + r.stop + r.step',
                   'list(r[%s:%s])' % (self.bound(), self.bound()), 'max(r, default=None)', 'r == range(%d, %d, %d)' % (a, b, c)]
            for _ in range(3):
                lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(ops), self.pick(ops)))
        lines.append('print(t(lambda: slice(%s, %s).indices(%d)), t(lambda: slice(%s, %s, %s).indices(%d)))'
                     % (self.bound(), self.bound(), self.ri(0, 9), self.bound(), self.bound(), self.pick(['None', '2', '-1', '-3']), self.ri(0, 9)))
        return Snippet(lines)

    # ---- dicts, sets ----------------------------------------------------
    def snip_dict(self):
        strk = self.chance(0.5)
        key = (lambda: q(self.pick(['a', 'b', 'c', 'dd', 'e', 'key', '']))) if strk else (lambda: str(self.ri(-3, 12)))
        lit = lambda: '{%s}' % ', '.join('%s: %d' % (key(), self.ri(0, 9)) for _ in range(self.ri(0, 5)))
        lines = ['d = %s' % lit(), 'e = d']
        muts = ['d[%s] = %d' % (key(), self.ri(0, 9)), 'print(t(lambda: d.pop(%s)))' % key(),
                'print(t(lambda: d.pop(%s, -1)))' % key(), 'print(t(lambda: d.setdefault(%s, 5)))' % key(),
                'd.update(%s)' % lit(), 'd.update([(%s, 1)])' % key(), 'd |= %s' % lit(), 'd = d | %s' % lit(),
                'print(t(lambda: d.__delitem__(%s)))' % key(), 'print(t(lambda: d[%s]))' % key(),
                'print(t(lambda: d.get(%s)), t(lambda: d.get(%s, 0)))' % (key(), key()), 'd = d.copy()',
                'd = {k: v + 1 for k, v in d.items() if v != %d}' % self.ri(0, 9), 'd = dict(d)',
                'd = dict.fromkeys(%s, %d)' % ('[%s]' % ', '.join(key() for _ in range(3)), self.ri(0, 3)),
                'd = dict(zip(%s, range(9)))' % ('[%s]' % ', '.join(key() for _ in range(self.ri(0, 4)))),
                'print(t(lambda: {%s: 1}.popitem()))' % key(), 'd.clear()' if self.chance(0.2) else 'd = dict(d, **{})',
                'd.update(%s)' % ('x=1' if strk else '{}'), 'print(t(lambda: dict([(1, 2, 3)])))']
        for _ in range(self.ri(3, 6)):
            lines.append(self.pick(muts))
            lines.append('print(show(d), e is d, len(d))')
        lines.append('print(sorted(d), sorted(d.values()), sorted(d.items()), %s in d, d == %s, d != e)' % (key(), lit()))
        lines.append('print(len(d.keys()), bool(d), %s in d.keys(), sum(d.values()), show(dict(d, **{})))' % key())
        return Snippet(lines)

    def snip_set(self):
        lit = lambda: '{%s}' % ', '.join(str(self.ri(0, 9)) for _ in range(self.ri(1, 5)))
        lines = ['s = set(%s)' % lit(), 'w = frozenset(%s)' % lit(), 'z = s']
        ops = ['s | w', 's & w', 's - w', 's ^ w', 'w | s', 'w - s', 's < w', 's <= w', 's == w', 's >= %s' % lit(),
               's > %s' % lit(), 's.union(%s)' % lit(), 's.intersection(%s)' % self.small_list(),
               's.difference(%s, %s)' % (lit(), self.small_list()), 's.symmetric_difference(%s)' % self.small_list(),
               's.issubset(%s)' % self.small_list(), 's.issuperset(%s)' % self.small_list(),
               's.isdisjoint(%s)' % self.small_list(), 'len(s)', '%d in s' % self.ri(0, 9), 'w.union(s)',
               # Hashes only of equal values: distinct values may share a hash.
               'hash(w) == hash(frozenset(sorted(w)))', 'hash(frozenset([1, 2])) == hash(frozenset([2, 1]))',
               'sorted(s)', '{x % 3 for x in s}', 'set()', 'frozenset()', 'set("abca")', 'hash(s)',
               '{1, 2} == {2, 1}', 'w.copy() == w', 'sum(s)', 'max(s)']
        muts = ['s.add(%d)' % self.ri(0, 12), 's.discard(%d)' % self.ri(0, 9), 'print(t(lambda: s.remove(%d)))' % self.ri(0, 9),
                's.update(%s, %s)' % (lit(), self.small_list()), 's |= %s' % lit(), 's &= %s' % lit(), 's -= %s' % lit(),
                's ^= %s' % lit(), 'w |= %s' % lit(), 'w -= s', 's.intersection_update(%s)' % self.small_list(),
                's.difference_update(%s)' % lit(), 's.symmetric_difference_update(%s)' % lit(),
                'print(t(lambda: {%d}.pop()))' % self.ri(0, 9), 'print(t(lambda: set().pop()))', 's = s.copy()']
        for _ in range(4):
            lines.append(self.pick(muts))
            lines.append('print(show(s), show(w), z is s, t(lambda: %s), t(lambda: %s))' % (self.pick(ops), self.pick(ops)))
        return Snippet(lines)

    def snip_comp(self):
        a = self.small_list()
        b = q(self.rand_str(0, 4, 'abc'))
        cond = self.pick(['x > 0', 'x % 2', 'not x', 'x != y', 'True', 'x in (1, 2, 3)'])
        forms = ['[x * y for x in %s for y in range(3) if %s]' % (a, cond),
                 '[(x, y) for x in %s if x for y in %s]' % (a, b),
                 '{x: y for x, y in zip(%s, %s)}' % (a, b),
                 '{x %% 4 for x in %s}' % a, 'sum(x * x for x in %s)' % a, 'list(x for x in %s if x < 3)' % a,
                 '[[y for y in range(x)] for x in range(%d)]' % self.ri(0, 4),
                 '[c.upper() + c for c in %s]' % b, 'any(x > 5 for x in %s)' % a, 'all(x for x in %s)' % a,
                 'max((abs(x), x) for x in %s)' % a, 'sorted({x for x in %s})' % a,
                 '[i for i, c in enumerate(%s) if c == "a"]' % b, 'dict((c, i) for i, c in enumerate(%s))' % b,
                 '[x if x > 2 else -x for x in %s]' % a, 'list(map(lambda x, y: x - y, %s, %s))' % (a, a),
                 '[(lambda: x)() for x in %s]' % a, 'list(zip(*[(1, 2), (3, 4), (5, 6)]))',
                 '[f(2) for f in [lambda v, k=k: v * k for k in range(3)]]',
                 '[f(2) for f in [lambda v: v * k for k in range(3)]]']
        lines = ['y = %d' % self.ri(-2, 3)]
        for _ in range(3):
            lines.append('print(t(lambda: %s))' % self.pick(forms))
        return Snippet(lines)

    # ---- functions and closures -----------------------------------------
    def snip_func(self):
        npos = self.ri(0, 3)
        ndef = self.ri(0, npos)
        star = self.chance(0.5)
        nkw = self.ri(0, 2)
        kwdef = [self.chance(0.5) for _ in range(nkw)]
        dstar = self.chance(0.4)
        names = ['p%d' % i for i in range(npos)]
        params = []
        for i, n in enumerate(names):
            params.append(n if i < npos - ndef else '%s=%d' % (n, 10 + i))
        if star:
            params.append('*args')
        elif nkw:
            params.append('*')
        kws = ['k%d' % i for i in range(nkw)]
        for i, k in enumerate(kws):
            params.append('%s=%d' % (k, 20 + i) if kwdef[i] else k)
        if dstar:
            params.append('**kw')
        body = ', '.join(names + (['args'] if star else []) + kws + (['sorted(kw.items())'] if dstar else []))
        lines = ['def f(%s):' % ', '.join(params), '    return (%s)' % (body + ',' if body else '')]
        allnames = names + kws + ['zz']
        for _ in range(5):
            parts = [str(self.ri(0, 9)) for _ in range(self.ri(0, npos + 2))]
            if self.chance(0.3):
                parts.append('*%s' % self.small_list())
            used = set()
            for _ in range(self.ri(0, 2)):
                n = self.pick(allnames)
                if n not in used:
                    used.add(n)
                    parts.append('%s=%d' % (n, self.ri(0, 9)))
            if self.chance(0.3):
                n = self.pick(allnames)
                parts.append('**{%s: 7}' % q(n))
            lines.append('print(t(lambda: f(%s)))' % ', '.join(parts))
        if self.chance(0.5):
            lines += ['def outer(n):', '    total = [0]', '    count = 0', '    def inner(step=1):',
                      '        nonlocal count', '        count += step', '        total[0] += count',
                      '        return count, total[0]', '    return inner',
                      'g = outer(%d)' % self.ri(0, 5), 'print(g(), g(%d), g(), outer(1)())' % self.ri(-3, 3)]
        else:
            lines += ['def mk(a):', '    def mid(b):', '        def inn(c=a):', '            return a + b + c',
                      '        return inn', '    return mid', 'print(mk(%d)(%d)(), mk(1)(2)(%d))' % (self.ri(0, 9), self.ri(0, 9), self.ri(0, 9)),
                      'h = lambda *a, **k: (a, sorted(k))', 'print(h(%s), h(*%s, x=1))' % (self.ri(0, 9), self.small_list())]
        return Snippet(lines)

    # ---- classes --------------------------------------------------------
    def snip_class(self):
        v = self.ri(-5, 9)
        w = self.ri(-5, 9)
        lines = [
            'class Base:',
            '    tag = "base"',
            '    count = 0',
            '    def __init__(self, v):',
            '        self.v = v',
            '        Base.count += 1',
            '    def m(self):',
            '        return self.v * 2',
            '    @property',
            '    def p(self):',
            '        return self.v + 100',
            '    @p.setter',
            '    def p(self, value):',
            '        self.v = value - 100',
            '    @classmethod',
            '    def make(cls, v):',
            '        return cls(v)',
            '    @staticmethod',
            '    def st(a, b=1):',
            '        return a - b',
            '    def __eq__(self, other):',
            '        return type(other) is type(self) and self.v == other.v',
            '    def __lt__(self, other):',
            '        return self.v < other.v',
            '    def __gt__(self, other):',
            '        return self.v > other.v',
            '    def __hash__(self):',
            '        return hash(self.v)',
            '    def __repr__(self):',
            '        return "%s(%r)" % (type(self).__name__, self.v)',
            '    def __add__(self, other):',
            '        if isinstance(other, Base):',
            '            return type(self)(self.v + other.v)',
            '        if isinstance(other, int):',
            '            return type(self)(self.v + other)',
            '        return NotImplemented',
            '    def __radd__(self, other):',
            '        return type(self)(other * 10 + self.v)',
            '    def __neg__(self):',
            '        return type(self)(-self.v)',
            '    def __bool__(self):',
            '        return self.v != 0',
            '    def __len__(self):',
            '        return abs(self.v)',
            '    def __getitem__(self, i):',
            '        if i >= abs(self.v):',
            '            raise IndexError(i)',
            '        return i * self.v',
            '    def __call__(self, x, *rest):',
            '        return (self.v, x, rest)',
            '    def __contains__(self, x):',
            '        return x == self.v',
            '',
            'class Mixin:',
            '    tag = "mixin"',
            '    def mix(self):',
            '        return "mix" + str(self.m())',
            '    def m(self):',
            '        return -1',
            '',
            'class Derived(Base, Mixin):' if self.chance(0.5) else 'class Derived(Mixin, Base):',
            '    def __init__(self, v, extra=3):',
            '        super().__init__(v)',
            '        self.extra = extra',
            '    def m(self):',
            '        return super().m() + self.extra',
            '    def __str__(self):',
            '        return "D<%d>" % self.v',
            '    def __iadd__(self, other):',
            '        self.v += 1000',
            '        return self',
            '    def __getattr__(self, name):',
            '        return name + "?"',
            '',
        ]
        exprs = ['Base(%d).m()' % v, 'Derived(%d).m()' % v, 'Derived(%d, %d).m()' % (v, w), 'Derived(%d).mix()' % v,
                 'Derived.tag', 'Base(%d).p' % v, 'Base.make(%d)' % v, 'Derived.make(%d)' % v, 'Base.st(%d)' % v,
                 'Derived(1).st(%d, %d)' % (v, w), 'Base(%d) == Base(%d)' % (v, w), 'Base(%d) == Derived(%d)' % (v, v),
                 'Base(%d) < Base(%d)' % (v, w), 'sorted([Base(%d), Base(%d), Base(%d)])' % (v, w, v + w + 1),
                 'Base(%d) + Base(%d)' % (v, w), 'Base(%d) + %d' % (v, w), '%d + Base(%d)' % (w, v),
                 'Derived(%d) + Base(%d)' % (v, w), '-Derived(%d)' % v, 'bool(Base(%d))' % v, 'len(Base(%d))' % v,
                 'list(Base(%d))' % v, 'Base(%d)(%d, 5, 6)' % (v, w), '%d in Base(%d)' % (w, v),
                 'str(Derived(%d))' % v, 'repr(Derived(%d))' % v, 'Derived(%d).nothing' % v,
                 'Base(%d).nothing' % v, 'isinstance(Derived(1), Mixin)', 'issubclass(Derived, Base)',
                 'issubclass(Base, Derived)', 'isinstance(Base(1), (int, Derived))', 'hash(Base(%d)) == hash(Base(%d))' % (v, v),
                 'len({Base(1), Base(1), Base(%d)})' % v, 'getattr(Base(%d), "v", 0)' % v, 'hasattr(Base(1), "zz")',
                 'Base("s") + "t"', 'sum([Base(1), Base(%d)], Base(0))' % v, 'type(Derived.make(2)).__name__',
                 'Derived.__name__', '[b.v for b in sorted([Derived(%d), Base(%d)])]' % (v, w), 'Base(%d) != Base(%d)' % (v, w),
                 'max(Base(%d), Base(%d)).v' % (v, w)]
        lines.append('print(t(lambda: Base.count))')
        for _ in range(6):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(exprs), self.pick(exprs)))
        lines += ['o = Derived(%d)' % v, 'o2 = o', 'o += 1', 'print(o.v, o is o2, o.extra)',
                  'o.p = %d' % w, 'print(o.v, o.p)', 'b = Base(%d)' % w, 'b += %d' % v, 'print(t(lambda: b.v))',
                  'print(t(lambda: Base.count >= 2), Derived.count == Base.count)']
        return Snippet(lines)

    def snip_exc_class(self):
        a = self.ri(0, 9)
        lines = ['class E1(Exception):', '    pass', 'class E2(E1):', '    def __init__(self, a, b=2):',
                 '        super().__init__(a)', '        self.b = b', 'class E3(ValueError, ):', '    pass',
                 'for exc in [E1(%d), E2(%d), E2(1, %d), E3("x"), KeyError(%d), IndexError()]:' % (a, a, a, a),
                 '    try:', '        raise exc', '    except E2 as e:', '        print("E2", e.args, e.b)',
                 '    except (E1, KeyError) as e:', '        print("E1/KeyError", type(e).__name__, e.args)',
                 '    except ValueError as e:', '        print("ValueError", type(e).__name__, e.args)',
                 '    except LookupError as e:', '        print("LookupError", type(e).__name__, e.args)',
                 'print(issubclass(E2, Exception), isinstance(E3(), ValueError), E2(5).args)']
        return Snippet(lines)

    # ---- generators -----------------------------------------------------
    def snip_gen(self):
        n = self.ri(0, 5)
        k = self.ri(0, 4)
        lines = ['log = []',
                 'def g(n):', '    try:', '        for i in range(n):', '            x = yield i',
                 '            if x is not None:', '                log.append(x)', '        return n * 10',
                 '    finally:', '        log.append("fin")',
                 'def outer(n):', '    r = yield from g(n)', '    yield r', '    return -r',
                 'print(list(g(%d)), list(outer(%d)), log)' % (n, n),
                 'it = outer(%d)' % n,
                 'res = []',
                 'try:', '    res.append(next(it))', '    res.append(it.send(%d))' % k, '    res.append(it.send("s"))',
                 '    res.append(next(it))', '    res.append(next(it))', '    res.append(next(it))',
                 'except StopIteration as e:', '    res.append(("stop", e.value))',
                 'print(res, log)',
                 'it = g(%d)' % (n + 1), 'print(t(lambda: next(it)), t(lambda: it.close()), t(lambda: next(it)), log)',
                 'it = g(%d)' % (n + 2), 'print(t(lambda: next(it)), t(lambda: it.throw(ValueError)), log)',
                 'it = g(3)', 'print(t(lambda: it.send(1)), t(lambda: it.send(None)))',
                 'def h():', '    try:', '        yield 1', '    except KeyError:', '        yield "caught"',
                 '    yield 2',
                 'it = h()', 'print(next(it), it.throw(KeyError), next(it), t(lambda: next(it)))',
                 'print(sum(x for x in g(%d)), [y * 2 for y in outer(%d)], log[-1:])' % (k, k),
                 'def fib():', '    a, b = 0, 1', '    while True:', '        yield a', '        a, b = b, a + b',
                 'f = fib()', 'print([next(f) for _ in range(%d)], list(zip(range(3), fib())))' % self.ri(0, 12),
                 'def stopper():', '    yield 1', '    raise StopIteration', 'print(t(lambda: list(stopper())))']
        return Snippet(lines)

    # ---- try / with -----------------------------------------------------
    def raising(self):
        return self.pick(['1 // 0', '[][1]', '{}["k"]', 'int("x")', 'None.attr', '1 + "a"', 'raise_it(KeyError)',
                          'raise_it(ValueError("v"))', 'len(5)', '(1).foo', 'undefined_name', '[1].index(2)',
                          'next(iter([]))', 'int("5")', '"ok"', 'raise_it(StopIteration)', 'pow(2, 2)'])

    def snip_try(self):
        lines = ['def raise_it(e):', '    raise e', 'log = []']
        mode = self.ri(0, 4)
        if mode == 0:
            lines += ['def f(n):', '    try:', '        log.append("try")', '        v = %s' % self.raising(),
                      '        log.append("after")', '        if n > 1:', '            return "ret-try"',
                      '    except (ZeroDivisionError, IndexError) as e:', '        log.append(type(e).__name__)',
                      '        if n == 0:', '            return "ret-except"', '        v = %s' % self.raising(),
                      '    except Exception as e:', '        log.append("E:" + type(e).__name__)',
                      '    else:', '        log.append("else")', '    finally:', '        log.append("finally")',
                      '        if n == 3:', '            return "ret-finally"', '    return "end"',
                      'for n in range(4):', '    print(t(lambda: f(n)), log)', '    log.clear()']
        elif mode == 1:
            lines += ['out = []', 'for i in range(%d):' % self.ri(1, 5), '    try:', '        if i == %d:' % self.ri(0, 3),
                      '            continue', '        if i == %d:' % self.ri(0, 4), '            break',
                      '        try:', '            out.append(%s)' % self.raising(), '        finally:',
                      '            out.append("inner%d" % i)', '    except Exception as e:',
                      '        out.append(type(e).__name__)', '    finally:', '        out.append("f%d" % i)',
                      'else:', '    out.append("loop-else")', 'print(out)',
                      'def w():', '    for i in range(3):', '        try:', '            return i',
                      '        finally:', '            if i < %d:' % self.ri(0, 2), '                continue',
                      '    return "done"', 'print(t(w))']
        elif mode == 2:
            sup = self.pick(['True', 'False', 'exc_type is KeyError', 'None'])
            lines += ['class CM:', '    def __init__(self, name):', '        self.name = name',
                      '    def __enter__(self):', '        log.append("enter " + self.name)', '        return self.name.upper()',
                      '    def __exit__(self, exc_type, exc, tb):',
                      '        log.append("exit %s %s" % (self.name, exc_type.__name__ if exc_type else None))',
                      '        return %s' % sup,
                      'def run():', '    with CM("a") as x, CM("b") as y:', '        log.append(x + y)',
                      '        v = %s' % self.raising(), '        log.append("body-end")', '    return "ran"',
                      'print(t(run), log)', 'log.clear()',
                      'def run2():', '    for i in range(3):', '        with CM(str(i)):',
                      '            if i == 1:', '                break', '    return i', 'print(t(run2), log)']
        elif mode == 3:
            lines += ['def chain(k):', '    try:', '        try:', '            %s' % self.pick(['1 // 0', 'raise_it(KeyError(1))', 'pass']),
                      '        except Exception as e:', '            if k == 0:', '                raise ValueError("a")',
                      '            if k == 1:', '                raise ValueError("b") from e',
                      '            if k == 2:', '                raise ValueError("c") from None',
                      '            raise', '        raise TypeError("plain")',
                      '    except Exception as e:',
                      '        c = e.__context__', '        d = e.__cause__',
                      '        return (type(e).__name__, type(c).__name__ if c is not None else None,',
                      '                type(d).__name__ if d is not None else None, e.__suppress_context__)',
                      'print([chain(k) for k in range(4)])',
                      'try:', '    raise', 'except RuntimeError as e:', '    print("RuntimeError")',
                      'try:', '    raise 5', 'except TypeError:', '    print("TypeError")',
                      'try:', '    raise ValueError', 'except ValueError as e:', '    print(e.args, type(e).__name__)']
        else:
            lines += ['def nest(n):', '    r = []', '    try:', '        try:', '            r.append(1)',
                      '            if n == 0:', '                return r', '            if n == 1:',
                      '                v = %s' % self.raising(), '            r.append(2)', '        finally:',
                      '            r.append("f1")', '            if n == 2:', '                v = %s' % self.raising(),
                      '        r.append(3)', '    except Exception as e:', '        r.append(type(e).__name__)',
                      '    finally:', '        r.append("f2")', '    return r',
                      'print([t(lambda: nest(n)) for n in range(4)])',
                      'def loop():', '    r = []', '    i = 0', '    while True:', '        i += 1', '        try:',
                      '            if i %% %d == 0:' % self.ri(2, 3), '                continue', '            if i > 5:',
                      '                break', '            r.append(i)', '        finally:', '            r.append(-i)',
                      '    return r', 'print(loop())']
        return Snippet(lines)

    # ---- more integer forms ---------------------------------------------
    def snip_inplace(self):
        lines = ['x = %s' % self.int_leaf(), 'y = %d' % self.ri(-9, 9), 'r = []']
        for _ in range(6):
            op = self.pick(['+=', '-=', '*=', '//=', '%=', '&=', '|=', '^=', '<<=', '>>=', '**='])
            rhs = {'<<=': str(self.ri(0, 40)), '>>=': str(self.ri(0, 70)), '**=': str(self.ri(0, 3))}.get(op, self.int_leaf())
            lines += ['try:', '    x %s %s' % (op, rhs), 'except Exception as e:', '    r.append(type(e).__name__)',
                      'r.append(x)']
        cmp = self.pick(['y < x < 10 ** 20', '-5 <= y <= 5 != x', 'x == x >= y', 'not x or y', 'x and y or 7',
                         'y if x > y else -y', '(x > 0) + (y < 0) * 2', 'True + True - False', '-True',
                         '~False', 'True << 3', 'x > 0 and y', 'not (x and not y)', '0 or None or [] or 5',
                         '1 < 2 > 0 == False'])
        lines.append('print(r, t(lambda: %s))' % cmp)
        return Snippet(lines)

    def snip_bigfmt(self):
        lines = ['x = %s' % self.int_leaf()]
        for _ in range(4):
            f1 = self.pick(['%d', '%x', '%X', '%o', '%#x', '%40d|', '%-30d|', '%+d', '%030d', '% d', '%s', '%r'])
            f2 = self.pick(['{:,}', '{:_}', '{:x}', '{:_x}', '{:#o}', '{:>45}', '{:<45}|', '{:^45}|', '{:+}', '{:b}',
                            '{:045}', '{:=+45}', '{:#_b}', '{:X}', '{:,d}', '{}', '{:030_}', '{:031,}', '{:029_x}',
                            '{:+032_}', '{:033_o}'])
            spec = f2[f2.index(':') + 1:f2.index('}')] if ':' in f2 else ''
            lines.append('print(t(lambda: %s %% x), t(lambda: %s.format(x)), t(lambda: f"{x:%s}|{x}"))'
                         % (q(f1), q(f2), spec))
        lines.append('print(t(lambda: str(x)[-5:]), t(lambda: len(str(-x))), t(lambda: int(str(x)[::1] + "0") // 10 == x))')
        return Snippet(lines)

    # ---- builtins -------------------------------------------------------
    def snip_builtins(self):
        l = self.small_list()
        w = q(self.rand_str(0, 5, 'abcAB '))
        ops = ['abs(%d)' % self.ri(-9, 9), 'all(%s)' % l, 'any(%s)' % l, 'bin(%d)' % self.ri(-99, 99),
               'hex(%d)' % self.ri(-999, 999), 'oct(%d)' % self.ri(-99, 99), 'chr(%d)' % self.pick([65, 97, 233, 8364, -1, 0x110000]), 'len(chr(0x10ffff))',
               'ord(%s)' % q(self.pick(['a', 'é', '€', '', 'ab'])), 'divmod(%d, %d)' % (self.ri(-20, 20), self.ri(-5, 5)),
               'list(enumerate(%s, %d))' % (w, self.ri(-2, 3)), 'list(filter(None, %s))' % l,
               'list(filter(lambda v: v > 2, %s))' % l, 'list(map(abs, %s))' % l, 'list(map(pow, %s, [2] * 9))' % l,
               'list(zip(%s, %s))' % (l, w), 'list(zip())', 'list(zip(%s))' % l, 'max(%s)' % l, 'min(%s)' % l,
               'max(%s, default=0)' % l, 'min(%s, key=lambda v: (v * v, v))' % l, 'max(%d, %d)' % (self.ri(-5, 5), self.ri(-5, 5)),
               'sorted(%s, reverse=True)' % l, 'sorted(%s)' % w, 'sum(%s)' % l, 'sum(%s, %d)' % (l, self.ri(-5, 5)),
               'sum([[1], [2]], [])', 'list(reversed(%s))' % l, 'list(reversed(range(%d)))' % self.ri(0, 5),
               'list(reversed(%s))' % w, 'round(%d, %d)' % (self.ri(-99, 99), self.ri(-2, 1)), 'round(%s)' % self.dyadic(),
               'callable(len)', 'callable(%d)' % self.ri(0, 3), 'isinstance(%s, (list, tuple))' % l,
               'getattr(%s, "upper")()' % w,
               'getattr(%s, "nope", 5)' % l, 'hasattr(%s, "append")' % l, 'len(%s)' % w, 'repr(%s)' % w,
               'iter(%s).__next__()' % l, 'next(iter(%s))' % w, 'type(%s).__name__' % l, 'pow(%d, %d)' % (self.ri(-5, 5), self.ri(0, 9)),
               'int(%s)' % self.dyadic(), 'str(%s)' % l, 'tuple(%s)' % w, 'list(range(%d, %d))' % (self.ri(-3, 3), self.ri(-3, 6)),
               'dict(a=%d, b=2)' % self.ri(0, 9), 'bool(%s)' % l, 'list(iter(%s))' % l, 'hash(%d) == hash(%d + 0)' % ((self.ri(-9, 9),) * 2),
               'min("b", "a", "c")', 'max([], default=None)', 'sorted([3, 1, 2], key=None)', 'ord(chr(%d))' % self.ri(0, 1000),
               'divmod(-%d, 7)' % self.ri(0, 99), 'abs(-2 ** 30)', 'abs(-2 ** 31)', 'eval("1 + %d")' % self.ri(0, 9),
               'eval("x * 2", {"x": %d})' % self.ri(0, 9), 'len(dir([])) > 5']
        lines = []
        for _ in range(4):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(ops), self.pick(ops)))
        return Snippet(lines)

    # ---- scopes and loops -----------------------------------------------
    def snip_scope(self):
        n = self.ri(0, 6)
        lines = self.pick([
            ['g = %d' % n, 'def bump(k):', '    global g', '    g += k', '    return g',
             'print(bump(1), bump(%d), g)' % self.ri(-3, 3),
             'def shadow():', '    g = -1', '    def inner():', '        return g', '    return inner()',
             'print(shadow(), g)'],
            ['def acc():', '    items = []', '    def add(*vals):', '        items.extend(vals)', '        return len(items)',
             '    def get():', '        return items[:]', '    return add, get', 'add, get = acc()',
             'print(add(%d), add(1, 2), get())' % n],
            ['fs = []', 'for i in range(%d):' % n, '    def f(j=i):', '        return j * i', '    fs.append(f)',
             'print([f() for f in fs])', 'i = 100', 'print([f() for f in fs], [f(1) for f in fs])'],
            ['def rec(k, acc=()):', '    if k <= 0:', '        return acc', '    return rec(k - 1, acc + (k,))',
             'print(rec(%d))' % n, 'def fact(k):', '    return 1 if k < 2 else k * fact(k - 1)',
             'print(fact(%d), fact(25))' % (n * 3)],
            ['out = []', 'for a, (b, c) in [(1, (2, 3)), (4, (5, 6))]:', '    out.append(a + b * c)',
             'for a, *b in [(1, 2, 3), (4,)]:', '    out.append((a, b))', 'k = 0', 'while k < %d:' % n, '    k += 1',
             '    if k == 3:', '        break', 'else:', '    out.append("while-else")',
             'for q in range(%d):' % n, '    if q == 4:', '        break', 'else:', '    out.append("for-else")',
             'print(out, k)'],
            ['class K:', '    base = %d' % n, '    vals = [base * 2]', '    sq = [v * v for v in range(3)]',
             '    def get(self):', '        return self.base + len(self.vals)', 'print(K.vals, K.sq, K().get())',
             'K.base = 7', 'o = K()', 'o.base = 9', 'print(K.base, o.base, K().get(), o.get())'],
            ['x = %d' % n, 'def outer():', '    x = 1', '    def mid():', '        nonlocal x', '        x += 10',
             '        def inn():', '            nonlocal x', '            x *= 2', '            return x',
             '        return inn()', '    r = mid()', '    return r, x', 'print(outer(), x)',
             'print([x for x in range(3)], x)', 'print(list(map(lambda x: x + 1, [x])), x)'],
            ['def gen_args(*a, **k):', '    return a, sorted(k.items())', 'print(gen_args(*(i for i in range(%d))))' % n,
             'print(gen_args(*"ab", *[1], **{"z": 0}, y=2))', 'args = [%d, 2]' % n, 'kw = {"sep": "-"}',
             'print(*args, **kw)', 'print(*args, sep="", end="!\\n")', 'print()',
             'def kwo(*, a, b=2):', '    return a + b', 'print(t(lambda: kwo(a=%d)), t(lambda: kwo(1)), t(lambda: kwo()), t(lambda: kwo(b=1, a=2)))' % n],
        ])
        return Snippet(lines)

    # ---- special methods ------------------------------------------------
    def snip_dunder(self):
        v = self.ri(-4, 6)
        lines = [
            'class V:',
            '    def __init__(self, *xs):',
            '        self.xs = list(xs)',
            '    def __repr__(self):',
            '        return "V%r" % (tuple(self.xs),)',
            '    def __len__(self):',
            '        return len(self.xs)',
            '    def __getitem__(self, i):',
            '        if isinstance(i, slice):',
            '            return V(*self.xs[i])',
            '        return self.xs[i]',
            '    def __setitem__(self, i, x):',
            '        self.xs[i] = x',
            '    def __delitem__(self, i):',
            '        del self.xs[i]',
            '    def __iter__(self):',
            '        return iter(self.xs)',
            '    def __eq__(self, o):',
            '        return isinstance(o, V) and self.xs == o.xs',
            '    def __mul__(self, k):',
            '        return V(*[x * k for x in self.xs])',
            '    def __rmul__(self, k):',
            '        return V(*[k - x for x in self.xs])',
            '    def __sub__(self, o):',
            '        return V(*[a - b for a, b in zip(self.xs, o.xs)])',
            '    def __isub__(self, o):',
            '        self.xs.append(-1)',
            '        return self',
            '    def __floordiv__(self, k):',
            '        return V(*[x // k for x in self.xs])',
            '    def __mod__(self, k):',
            '        return [x % k for x in self.xs]',
            '    def __pow__(self, k):',
            '        return [x ** k for x in self.xs]',
            '    def __lshift__(self, k):',
            '        return V(*(self.xs[k:] + self.xs[:k]))',
            '    def __and__(self, o):',
            '        return [x for x in self.xs if x in o.xs]',
            '    def __neg__(self):',
            '        return V(*[-x for x in self.xs])',
            '    def __pos__(self):',
            '        return "pos"',
            '    def __invert__(self):',
            '        return V(*self.xs[::-1])',
            '    def __abs__(self):',
            '        return sum(abs(x) for x in self.xs)',
            '    def __int__(self):',
            '        return len(self.xs) * 100',
            '    def __hash__(self):',
            '        return len(self.xs)',
            '    def __lt__(self, o):',
            '        return self.xs < o.xs',
            '    def __le__(self, o):',
            '        return self.xs <= o.xs',
            '',
            'class Counter:',
            '    def __init__(self, n):',
            '        self.n = n',
            '        self.i = 0',
            '    def __iter__(self):',
            '        return self',
            '    def __next__(self):',
            '        if self.i >= self.n:',
            '            raise StopIteration',
            '        self.i += 1',
            '        return self.i',
            '',
            'class Seq:',
            '    def __getitem__(self, i):',
            '        if i > %d:' % self.ri(0, 4),
            '            raise IndexError',
            '        return i * i',
            '',
            'class Attr:',
            '    def __init__(self):',
            '        self.log = []',
            '    def __setattr__(self, name, value):',
            '        if name != "log":',
            '            self.log.append(name)',
            '        object.__setattr__(self, name, value)',
            '    def __getattr__(self, name):',
            '        return "no-" + name',
            '',
        ]
        a = 'V(%s)' % ', '.join(str(self.ri(-5, 9)) for _ in range(self.ri(0, 5)))
        b = 'V(%s)' % ', '.join(str(self.ri(-5, 9)) for _ in range(self.ri(0, 5)))
        exprs = ['%s[%d]' % (a, self.ri(-3, 3)), '%s[%s:%s]' % (a, self.bound(), self.bound()), 'len(%s)' % a,
                 'list(%s)' % a, '%s == %s' % (a, b), '%s != %s' % (a, b), '%s * %d' % (a, v), '%d * %s' % (v, a),
                 '%s - %s' % (a, b), '%s // %d' % (a, v), '%s %% %d' % (a, v), '%s ** 2' % a, '%s << 1' % a,
                 '%s & %s' % (a, b), '-%s' % a, '+%s' % a, '~%s' % a, 'abs(%s)' % a, 'int(%s)' % a,
                 'hash(%s) == len(%s)' % (a, a), '%s < %s' % (a, b), '%s <= %s' % (a, b), '%d in %s' % (v, a),
                 'sorted([%s, %s, V()])' % (a, b), 'bool(%s)' % a, 'list(Counter(%d))' % v, 'sum(Counter(%d))' % v,
                 '[x for x in Counter(3) if x != %d]' % v, 'list(Seq())', '%d in Seq()' % v, 'list(zip(Seq(), Counter(9)))',
                 'list(reversed(%s))' % a, 'max(Counter(%d), default=-1)' % v, 'dict.fromkeys(Counter(3))',
                 'list(map(lambda p: p * 2, Seq()))', 'sorted(Seq(), reverse=True)', 'list(enumerate(%s))' % a,
                 '%s * %s' % (a, b)]
        for _ in range(5):
            lines.append('print(t(lambda: %s), t(lambda: %s))' % (self.pick(exprs), self.pick(exprs)))
        lines += ['w = %s' % a, 'w2 = w', 'w -= %s' % b, 'print(w, w is w2)', 'w *= 2', 'print(w, w is w2)',
                  'print(t(lambda: setitem(w, %d, 0)), w)' % self.ri(-3, 3),
                  'try:', '    del w[%d]' % self.ri(-3, 3), 'except IndexError:', '    print("IndexError")', 'print(w)',
                  'o = Attr()', 'o.x = %d' % v, 'o.y = 2', 'o.x += 1', 'print(o.log, o.x, o.missing, getattr(o, "zz"), hasattr(o, "q"))']
        return Snippet(lines)

    def snip_table(self):
        """A long run of insertions, lookups and removals on one dict and one
        set: clustered and colliding keys, tombstones and growth."""
        strk = self.chance(0.5)
        n = self.ri(20, 150)
        seed = self.ri(1, 10 ** 6)
        if strk:
            # Heap strings (built at run time) and interned ones mixed.
            key = "('k' + str(r %% %d)) if r & 1 else ('k%%d' %% (r %% %d))" % (self.ri(3, 60), self.ri(3, 60))
        else:
            key = self.pick(['r %% %d' % self.ri(3, 80), '(r %% %d) * %d' % (self.ri(3, 40), self.pick([2, 8, 16, 17, 256, 1 << 20])),
                             '(r % 7) - 3', '(r %% %d) + (1 << 40)' % self.ri(2, 30)])
        lines = ['d = {}', 's = set()', 'r = %d' % seed, 'log = []',
                 'for i in range(%d):' % n,
                 '    r = (r * 1103515245 + 12345) % 2147483648',
                 '    k = ' + key,
                 '    op = (r >> 8) % 6',
                 '    if op < 2:',
                 '        d[k] = i',
                 '        s.add(k)',
                 '    elif op == 2:',
                 '        log.append(d.pop(k, None))',
                 '        s.discard(k)',
                 '    elif op == 3:',
                 '        log.append(k in d)',
                 '        log.append(k in s)',
                 '    elif op == 4:',
                 '        log.append(d.get(k))',
                 '    else:',
                 '        log.append(d.setdefault(k, -i))',
                 'print(len(d), len(s), sorted(d.items()) == sorted(zip(d.keys(), d.values())))',
                 'print(sorted(d.items()))',
                 'print(sorted(s), sorted(d) == sorted(s) or len(d) - len(s))',
                 'print(log)',
                 'e = d.copy()',
                 'print(e == d, sorted(e.items()) == sorted(d.items()), sorted(s.copy()) == sorted(s))']
        return Snippet(lines)

    # ---- random control flow --------------------------------------------
    def flow_block(self, depth, ind, loops, gen, budget):
        """Random statements: every branch logs, loops are short, exits
        (break, continue, return, raise, yield) land in every kind of block."""
        lines = []
        pad = '    ' * ind
        for _ in range(self.ri(1, 3)):
            if budget[0] <= 0:
                break
            budget[0] -= 1
            self.flow_id += 1
            fid = self.flow_id
            k = self.r.random()
            if depth <= 0 or k < 0.25:
                choices = ['log.append(%d)' % fid, 'log.append(%d)' % fid, 'n += 1',
                           'raise_it(%s)' % self.pick(['ValueError', 'KeyError(%d)' % fid, 'ZeroDivisionError', 'E(%d)' % fid]),
                           'log.append(1 // (n - %d))' % self.ri(0, 3)]
                if loops:
                    choices += ['break', 'continue', 'if n %% 2:\n%s    break' % pad,
                                'if n > %d:\n%s    continue' % (self.ri(0, 3), pad)]
                choices += ['return %d' % fid, 'if n == %d:\n%s    return n' % (self.ri(0, 4), pad)]
                if gen:
                    choices += ['log.append((yield %d))' % fid, 'yield n']
                lines.append(pad + self.pick(choices))
                continue
            if k < 0.4:
                lines.append(pad + 'if %s:' % self.pick(['n % 2', 'n > %d' % self.ri(0, 3), 'len(log) % 3 == 1', 'a < %d' % self.ri(0, 3)]))
                lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
                if self.chance(0.5):
                    lines.append(pad + 'else:')
                    lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
            elif k < 0.55:
                var = 'i%d' % fid
                lines.append(pad + 'for %s in range(%d):' % (var, self.ri(0, 3)))
                lines.append(pad + '    n += 1')
                lines += self.flow_block(depth - 1, ind + 1, True, gen, budget)
                if self.chance(0.3):
                    lines.append(pad + 'else:')
                    lines.append(pad + '    log.append("else%d")' % fid)
            elif k < 0.62:
                var = 'w%d' % fid
                lines.append(pad + '%s = 0' % var)
                lines.append(pad + 'while %s < %d:' % (var, self.ri(1, 3)))
                lines.append(pad + '    %s += 1' % var)
                lines.append(pad + '    n += 1')
                lines += self.flow_block(depth - 1, ind + 1, True, gen, budget)
            elif k < 0.88:
                lines.append(pad + 'try:')
                lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
                handlers = self.ri(0, 2)
                for h in range(handlers):
                    exc = self.pick(['ValueError', 'KeyError', 'ZeroDivisionError', '(ValueError, E)', 'LookupError', 'Exception', 'E'])
                    lines.append(pad + 'except %s as e%d:' % (exc, fid))
                    lines.append(pad + '    log.append(("exc%d", type(e%d).__name__))' % (fid, fid))
                    if self.chance(0.6):
                        lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
                    elif self.chance(0.3):
                        lines.append(pad + '    raise')
                if handlers and self.chance(0.3):
                    lines.append(pad + 'else:')
                    lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
                if not handlers or self.chance(0.5):
                    lines.append(pad + 'finally:')
                    lines.append(pad + '    log.append("fin%d")' % fid)
                    if self.chance(0.4):
                        lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
            else:
                lines.append(pad + 'with CM(%d):' % fid)
                lines += self.flow_block(depth - 1, ind + 1, loops, gen, budget)
        if not lines:
            lines.append(pad + 'pass')
        return lines

    def snip_flow(self):
        gen = self.chance(0.3)
        self.flow_id = 0
        body = self.flow_block(self.ri(2, 4), 1, False, gen, [self.ri(6, 18)])
        lines = ['log = []', 'class E(Exception):', '    pass', 'def raise_it(e):', '    raise e',
                 'class CM:', '    def __init__(self, k):', '        self.k = k',
                 '    def __enter__(self):', '        log.append("enter%d" % self.k)',
                 '    def __exit__(self, t, v, tb):',
                 '        log.append(("exit%d" % self.k, t.__name__ if t else None))',
                 '        return self.k % 3 == 0',
                 'def f(a):', '    n = a'] + body + ['    return "end"']
        if gen:
            lines += ['def run(a):', '    out = []', '    try:', '        g = f(a)', '        v = next(g)',
                      '        while True:', '            out.append(v)', '            v = g.send(len(out))',
                      '    except StopIteration as s:', '        out.append(("ret", s.value))',
                      '    except Exception as x:', '        out.append(("raised", type(x).__name__))',
                      '    return out']
        else:
            lines += ['def run(a):', '    try:', '        return f(a)', '    except Exception as x:',
                      '        return ("raised", type(x).__name__)']
        lines += ['for a in range(4):', '    log.clear()', '    print(a, run(a), log)']
        return Snippet(lines)

    def snip_seqstress(self):
        """Long runs on one list, string and sort: growth, shrinking, slices,
        duplicates (equal items are identical, so sort order is unique)."""
        seed = self.ri(1, 10 ** 6)
        n = self.ri(30, 200)
        m = self.pick([3, 10, 50, 1000, 1 << 40])
        lines = ['l = []', 'txt = ""', 'r = %d' % seed, 'log = []',
                 'for i in range(%d):' % n,
                 '    r = (r * 1103515245 + 12345) % 2147483648',
                 '    v = (r >> 4) %% %d - %d' % (m, m // 2),
                 '    op = (r >> 12) % 10',
                 '    if op < 4:',
                 '        l.append(v)',
                 '        txt += str(v % 10)',
                 '    elif op == 4 and l:',
                 '        log.append(l.pop((r >> 16) % len(l)))',
                 '    elif op == 5:',
                 '        l.insert((r >> 16) % 7 - 3, v)',
                 '    elif op == 6:',
                 '        l[(r >> 16) % 5:(r >> 19) % 7] = [v] * ((r >> 22) % 3)',
                 '    elif op == 7:',
                 '        l.extend(l[-3:])',
                 '        txt = txt.replace(str(v % 10), "", 1)',
                 '    elif op == 8 and v in l:',
                 '        l.remove(v)',
                 '    else:',
                 '        log.append(l.count(v))',
                 'print(len(l), l, log)',
                 'print(sorted(l), sorted(l, reverse=True) == sorted(l)[::-1], sorted(l, key=lambda v: -v) == sorted(l, reverse=True))',
                 'print(sorted(l, key=lambda v: (v % 3, v)), sorted(map(str, l))[:8], sorted(l, key=str)[:8])',
                 'print(sorted([(v % 3, v % 2) for v in l])[-5:], sorted(txt), txt.count("1"), txt.find("12"), txt.rfind("3"))',
                 'print(txt.split("0")[:6], txt.replace("1", "ab")[:40], len(txt), txt[::1][-9:], "".join(reversed(txt))[:9])',
                 'l.sort()',
                 'print(l[::3], l[-1::-4], l[len(l) // 2:][:5], sum(l), max(l, default=0), min(l, default=0))']
        return Snippet(lines)

    KINDS = ['int_expr', 'int_expr', 'int_expr', 'int_methods', 'format', 'float', 'str', 'str', 'bytes', 'list',
             'list', 'tuple', 'range', 'dict', 'set', 'comp', 'func', 'class', 'exc_class', 'gen', 'try', 'try',
             'inplace', 'bigfmt', 'builtins', 'builtins', 'scope', 'scope', 'dunder', 'table', 'flow', 'flow', 'flow', 'seqstress']

    def snippet(self, kind=None):
        kind = kind or self.pick(self.KINDS)
        return getattr(self, 'snip_' + kind)()


def program_text(snippets):
    parts = [PRELUDE]
    for k, s in enumerate(snippets):
        parts.append('print("#%d")\n' % k)
        parts.append('\n'.join(s.lines) + '\n')
    return ''.join(parts)


def run(cmd, text, tmpdir, timeout):
    path = os.path.join(tmpdir, 'prog.py')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    try:
        p = subprocess.run(cmd + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return b'', 'timeout', b''
    status = p.returncode if p.returncode in (0, 1) else 'status %d' % p.returncode
    return p.stdout, status, p.stderr


class Runner:
    def __init__(self, gorsk, python, tmpdir, timeout):
        self.gorsk, self.python, self.tmpdir, self.timeout = gorsk, python, tmpdir, timeout
        self.runs = 0

    def both(self, text):
        self.runs += 1
        return run(self.gorsk, text, self.tmpdir, self.timeout), run(self.python, text, self.tmpdir, self.timeout)

    def signature(self, text):
        """None when both agree, else the first differing pair of lines and
        the two exit statuses."""
        (go, gs, _), (po, ps, _) = self.both(text)
        if go == po and gs == ps:
            return None
        i, gl, pl = first_diff_line(go, po)
        if i is None:
            return (None, None, gs, ps)
        return (pl[i] if i < len(pl) else None, gl[i] if i < len(gl) else None, gs, ps)


def first_diff_line(a, b):
    al, bl = a.split(b'\n'), b.split(b'\n')
    for i in range(max(len(al), len(bl))):
        if i >= len(al) or i >= len(bl) or al[i] != bl[i]:
            return i, al, bl
    return None, al, bl


def snippet_of_line(lines, i):
    k = None
    for line in lines[:i + 1]:
        if line.startswith(b'#') and line[1:].isdigit():
            k = int(line[1:])
    return k


def compiles(text):
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        try:
            compile(text, 'prog.py', 'exec')
            return True
        except (SyntaxError, ValueError):
            return False


def reduce_snippet(runner, snip):
    """The smallest text found that still differs."""
    if snip.exprs:
        text = PRELUDE + ''.join(line + '\n' for line in snip.setup)
        text += ''.join('print(t(lambda: %s))\n' % e for e in snip.exprs)
        (go, gs, _), (po, ps, _) = runner.both(text)
        i, gl, pl = first_diff_line(go, po)
        if i is not None and i < len(snip.exprs):
            return ''.join(line + '\n' for line in snip.setup) + 'print(t(lambda: %s))\n' % snip.exprs[i]
    lines = '\n'.join(snip.lines).split('\n')
    want = runner.signature(PRELUDE + '\n'.join(lines) + '\n')
    changed = True
    while changed:
        changed = False
        for i in range(len(lines) - 1, -1, -1):
            cand = lines[:i] + lines[i + 1:]
            text = PRELUDE + '\n'.join(cand) + '\n'
            if compiles(text) and runner.signature(text) == want:
                lines = cand
                changed = True
    return '\n'.join(lines) + '\n'


def report(runner, snippets, outs, seed, index, keep):
    (go, gs, gerr), (po, ps, perr) = outs
    i, gl, pl = first_diff_line(go, po)
    k = None
    if i is not None:
        k = snippet_of_line(pl, i)
        if k is None:
            k = snippet_of_line(gl, i)
    print('=== program %d (seed %d): gorsk %s, python3 %s' % (index, seed, gs, ps))
    if k is not None:
        snip = snippets[k]
        alone = PRELUDE + '\n'.join(snip.lines) + '\n'
        if runner.signature(alone):
            reduced = reduce_snippet(runner, snip)
            (go, gs, gerr), (po, ps, perr) = runner.both(PRELUDE + reduced)
            print('--- reduced case:')
            print(reduced, end='')
            i, gl, pl = first_diff_line(go, po)
            if i is not None:
                print('--- python3: %r' % (pl[i] if i < len(pl) else b'<end>'))
                print('--- gorsk:   %r' % (gl[i] if i < len(gl) else b'<end>'))
            if gs != ps:
                print('--- exit: gorsk %s, python3 %s' % (gs, ps))
            if gerr:
                print('--- gorsk stderr: %s' % gerr.decode('utf-8', 'replace').strip()[-600:])
            return
        print('--- snippet %d differs only inside the whole program' % k)
    if gerr and gs != ps:
        print('--- gorsk stderr: %s' % gerr.decode('utf-8', 'replace').strip()[-600:])
    if i is not None:
        print('--- first difference at line %d:' % (i + 1))
        print('--- python3: %r' % (pl[i] if i < len(pl) else b'<end>'))
        print('--- gorsk:   %r' % (gl[i] if i < len(gl) else b'<end>'))
    if keep:
        path = os.path.join(keep, 'diff_%d_%d.py' % (seed, index))
        with open(path, 'w', encoding='utf-8') as f:
            f.write(program_text(snippets))
        print('--- whole program kept in %s' % path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--gorsk', required=True, help='the gorsk runner')
    ap.add_argument('--python', default='python3', help='the reference interpreter')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--count', type=int, default=50, help='number of programs')
    ap.add_argument('--snippets', type=int, default=12, help='snippets per program')
    ap.add_argument('--kind', help='generate only snippets of this kind (' + ', '.join(sorted(set(Gen.KINDS))) + ')')
    ap.add_argument('--show', action='store_true', help='print the first program and stop')
    ap.add_argument('--keep', help='directory for the whole text of differing programs')
    ap.add_argument('--timeout', type=float, default=20)
    ap.add_argument('--max-reports', type=int, default=10)
    args = ap.parse_args()

    python = shutil.which(args.python)
    if python is None:
        print('difftest: no %s to compare with; skipped' % args.python)
        return 77
    gen = Gen(random.Random(args.seed))
    failures = 0
    uncaught = 0
    with tempfile.TemporaryDirectory() as tmpdir:
        runner = Runner([args.gorsk], [python], tmpdir, args.timeout)
        for index in range(args.count):
            snippets = [gen.snippet(args.kind) for _ in range(args.snippets)]
            text = program_text(snippets)
            if not compiles(text):
                print('difftest: the generator wrote a program python3 cannot compile:')
                print(text, end='')
                return 2
            if args.show:
                print(text, end='')
                return 0
            outs = runner.both(text)
            (go, gs, _), (po, ps, _) = outs
            uncaught += ps != 0
            if go != po or gs != ps:
                failures += 1
                if failures <= args.max_reports:
                    report(runner, snippets, outs, args.seed, index, args.keep)
        print('difftest: %d programs (%d snippets each, seed %d), %d differ; %d runs of each interpreter'
              % (args.count, args.snippets, args.seed, failures, runner.runs))
        if uncaught:
            # The generator should catch what it provokes: a program cut short
            # checks less.
            print('difftest: %d programs ended early with an uncaught exception under python3' % uncaught)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
