#!/usr/bin/env python3
"""Round trips of json, msgpack and struct between gorsk and its peers.

    formats_peer.py [--seed N] [--count N] RUNNER...

RUNNER is the command that runs a script: gorsk, or the target image's
runner and its image (tests/target/run_image.py IMAGE [--gc-stress N]). The
peers are CPython's json and struct and python3-msgpack: started by another
python3 that lacks the msgpack package, this program runs itself again
under Debian's /usr/bin/python3, which has it.

A seeded generator makes values of every kind the formats carry (nested
containers, text with quotes, control and non-ASCII characters, integers
up to 64 bits and beyond, floats that single precision holds exactly,
bytes, extension values) and struct records of random layouts. Then:

  1. gorsk encodes: a generated script dumps and packs each value; the
     peers decode every line and must get the value back.
  2. the peers encode: a generated script holds each value's encodings
     (msgpack packb with float64 and float32, json dumps with and without
     ensure_ascii) and the value itself; gorsk decodes and compares.
  3. struct: gorsk packs each record and must give CPython's bytes, and
     unpacks CPython's bytes (also at an offset) back to CPython's values.

Every check line of a gorsk script is "ok N" or a description of the
difference, so a failure names the value that broke.
"""
import argparse
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

try:
    import msgpack
except ImportError:
    if sys.executable == '/usr/bin/python3':
        raise
    os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)

TEXT_POOL = ('abcxyz ABC019_-' + '"\\/\'' + '\x00\x01\x08\x0c\n\r\t\x1f\x7f' + '\x80é\xff' + '€\u2028\ufeff' +
             '\U0001f600\U00010000\U0010ffff')


class Ext:
    """An extension value: ExtType(code, data) on both sides."""

    def __init__(self, code, data):
        self.code = code
        self.data = data


def gen_float(rng, half=False):
    # k / 2^m with few significant bits: exact in half, single and double
    # precision and in the interpreter's stored floats.
    k = rng.randint(-2047, 2047) if half else rng.randint(-65535, 65535)
    return k / (1 << rng.randint(0, 10 if half else 12))


def gen_text(rng):
    n = rng.choice([0, 1, 3, 8, 31, 32, 40, 300])
    return ''.join(rng.choice(TEXT_POOL) for _ in range(n))


def gen_int(rng, wide):
    if wide:
        return rng.choice([rng.randint(-2**63, 2**64 - 1), rng.randint(-2**31, 2**32), rng.randint(-200, 300)])
    # The writer has codes for small ints only: -2^30 .. 2^30 - 1.
    return rng.choice([rng.randint(-2**30, 2**30 - 1), rng.randint(-40000, 70000), rng.randint(-40, 300)])


def gen_value(rng, kind, depth=0, wide=False):
    """A value json ('json') or msgpack ('msgpack') carries."""
    choices = ['none', 'bool', 'int', 'float', 'str']
    if kind == 'msgpack':
        choices += ['bytes', 'ext']
    if depth < 4:
        choices += ['list', 'list', 'dict', 'dict']
    c = rng.choice(choices)
    if c == 'none':
        return None
    if c == 'bool':
        return rng.random() < 0.5
    if c == 'int':
        big = kind == 'json' and rng.random() < 0.2
        return rng.randint(-2**100, 2**100) if big else gen_int(rng, wide)
    if c == 'float':
        return gen_float(rng)
    if c == 'str':
        return gen_text(rng)
    if c == 'bytes':
        return bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 5, 255, 256, 300])))
    if c == 'ext':
        n = rng.choice([0, 1, 2, 3, 4, 8, 16, 17, 300])
        return Ext(rng.randint(0, 127), bytes(rng.randrange(256) for _ in range(n)))
    n = rng.choice([0, 1, 2, 3, 5, 16])
    if c == 'list':
        items = [gen_value(rng, kind, depth + 1, wide) for _ in range(n)]
        return tuple(items) if rng.random() < 0.3 else items
    d = {}
    for _ in range(n):
        key = gen_text(rng) if kind == 'json' or rng.random() < 0.7 else gen_int(rng, False)
        d[key] = gen_value(rng, kind, depth + 1, wide)
    return d


def source(v):
    """The value as gorsk source text."""
    if isinstance(v, Ext):
        return 'msgpack.ExtType(%d, %r)' % (v.code, v.data)
    if isinstance(v, (list, tuple)):
        inner = ', '.join(source(x) for x in v)
        return '[%s]' % inner if isinstance(v, list) else '(%s%s)' % (inner, ',' if len(v) == 1 else '')
    if isinstance(v, dict):
        return '{%s}' % ', '.join('%s: %s' % (source(k), source(x)) for k, x in v.items())
    if isinstance(v, float):
        # As a quotient: decimal literals go through the interpreter's
        # single-precision reader, which may miss the exact value by a unit.
        return '(%d/%d)' % v.as_integer_ratio()
    return repr(v)


def model(v, ext=list):
    """What a decoder gives back: tuples become lists, extensions [ 'ext', code, data ]."""
    if isinstance(v, Ext):
        return ext(['ext', v.code, v.data])
    if isinstance(v, (list, tuple)):
        return [model(x, ext) for x in v]
    if isinstance(v, dict):
        return {k: model(x, ext) for k, x in v.items()}
    return v


# JSON carries floats as decimal text, which the interpreter reads and
# writes in single precision: floats compare within this relative error.
FLOAT_TOLERANCE = 2.0**-20

SAME_SOURCE = """
def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return abs(a - b) <= abs(b) * %r
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return len(a) == len(b) and all(k in a and same(a[k], b[k]) for k in b)
    return type(a) == type(b) and a == b
""" % FLOAT_TOLERANCE
exec(SAME_SOURCE)


def json_model(v):
    if isinstance(v, (list, tuple)):
        return [json_model(x) for x in v]
    if isinstance(v, dict):
        return {k: json_model(x) for k, x in v.items()}
    return v


# Calls per script: a script must compile within the board's heap.
BATCH = 25


def run_script(runner, text):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False, encoding='utf-8') as f:
        f.write(text)
        path = f.name
    try:
        p = subprocess.run(runner + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    finally:
        os.unlink(path)
    if p.returncode != 0:
        sys.stdout.write('script failed (status %d):\n%s%s\n' % (
            p.returncode, p.stdout.decode('utf-8', 'replace')[-2000:], p.stderr.decode('utf-8', 'replace')))
        return None
    # Not splitlines: the text holds characters (U+2028, U+0085) it would split at.
    return p.stdout.decode('utf-8', 'surrogateescape').split('\n')[:-1]


def run(runner, header, calls):
    """The output lines of the calls, run in scripts of BATCH calls after the header; None on a failure."""
    out = []
    for start in range(0, len(calls), BATCH):
        lines = run_script(runner, '\n'.join(header + calls[start:start + BATCH]) + '\n')
        if lines is None:
            return None
        out += lines
    return out


def gorsk_encodes(runner, values):
    lines = ['import io, json, msgpack',
             'def emit(v, kind):',
             '    if kind == "json":',
             '        print(json.dumps(v))',
             '    else:',
             '        s = io.BytesIO()',
             '        msgpack.pack(v, s)',
             '        print(s.getvalue().hex())']
    out = run(runner, lines, ['emit(%s, %r)' % (source(v), kind) for kind, v in values])
    if out is None:
        return 1
    failures = 0
    for line, (kind, v) in zip(out, values):
        if kind == 'json':
            ok = same(json.loads(line), json_model(v))
        else:
            ok = msgpack.unpackb(bytes.fromhex(line), raw=False, strict_map_key=False,
                                 ext_hook=lambda code, data: ['ext', code, data]) == model(v)
        if not ok:
            failures += 1
            print('gorsk %s gave %s for %r' % (kind, line, v))
    if len(out) != len(values):
        print('expected %d lines, got %d' % (len(values), len(out)))
        failures += 1
    return failures


def peers_encode(runner, values, rng):
    lines = ['import io, json, msgpack', SAME_SOURCE,
             'def hook(code, data):',
             '    return ["ext", code, data]',
             'def check(i, kind, encoded, expected):',
             '    if kind == "json":',
             '        got = json.loads(encoded)',
             '    else:',
             '        got = msgpack.unpack(io.BytesIO(encoded), ext_hook=hook)',
             '    ok = same(got, expected) if kind == "json" else got == expected',
             '    print("ok" if ok else kind, i, "" if ok else repr(got))']
    calls = []
    for i, (kind, v) in enumerate(values):
        if kind == 'json':
            encoded = json.dumps(v, ensure_ascii=rng.random() < 0.5)
            expected = json_model(v)
        else:
            ext = lambda e: msgpack.ExtType(e[1], e[2])
            encoded = msgpack.packb(model(v, ext), use_bin_type=True, use_single_float=rng.random() < 0.5)
            expected = model(v)
        calls.append('check(%d, %r, %r, %s)' % (i, kind, encoded, source(expected)))
    out = run(runner, lines, calls)
    if out is None:
        return 1
    failures = [line for line in out if not line.startswith('ok ')]
    for line in failures:
        i = int(line.split()[1])
        print('gorsk decoded %s for %r' % (line, values[i][1]))
    if len(out) != len(values):
        print('expected %d check lines, got %d' % (len(values), len(out)))
        return len(failures) + 1
    return len(failures)


RANGES = {'b': (-128, 127), 'B': (0, 255), 'h': (-32768, 32767), 'H': (0, 65535), 'i': (-2**31, 2**31 - 1),
          'I': (0, 2**32 - 1), 'l': (-2**31, 2**31 - 1), 'L': (0, 2**32 - 1), 'q': (-2**63, 2**63 - 1),
          'Q': (0, 2**64 - 1)}


def gen_record(rng):
    layout = rng.choice('<>!@')
    # Native 'l' and 'L' are 8 bytes in CPython on this machine, 4 here.
    codes = 'bBhHiIqQfdexs' + ('' if layout == '@' else 'lL')
    fmt, values = layout, []
    for _ in range(rng.randint(1, 6)):
        code = rng.choice(codes)
        count = rng.randint(1, 4)
        fmt += ('%d' % count if count > 1 or rng.random() < 0.2 else '') + code
        if code == 's':
            values.append(bytes(rng.randrange(256) for _ in range(rng.randint(0, count + 2))))
        elif code in 'fd':
            values += [gen_float(rng) for _ in range(count)]
        elif code == 'e':
            values += [gen_float(rng, half=True) for _ in range(count)]
        elif code != 'x':
            low, high = RANGES[code]
            values += [rng.choice([low, high, rng.randint(low, high)]) for _ in range(count)]
    return fmt, values


def struct_records(runner, rng, count):
    lines = ['import struct',
             'def check(i, fmt, values, size, packed, unpacked, offset):',
             '    if struct.calcsize(fmt) != size:',
             '        print("calcsize", i, struct.calcsize(fmt))',
             '    elif struct.pack(fmt, *values) != packed:',
             '        print("pack", i, struct.pack(fmt, *values).hex())',
             '    elif struct.unpack(fmt, packed) != unpacked:',
             '        print("unpack", i, struct.unpack(fmt, packed))',
             '    elif struct.unpack_from(fmt, bytes(offset) + packed + b"tail", offset) != unpacked:',
             '        print("unpack_from", i)',
             '    else:',
             '        # pack_into leaves alignment padding as it was: zero it first.',
             '        buf = bytearray(b"\\xaa" * offset + bytes(size) + b"\\xaa" * 3)',
             '        struct.pack_into(fmt, buf, offset, *values)',
             '        if buf != b"\\xaa" * offset + packed + b"\\xaa" * 3:',
             '            print("pack_into", i, buf.hex())',
             '        else:',
             '            print("ok", i)']
    records = [gen_record(rng) for _ in range(count)]
    calls = []
    for i, (fmt, values) in enumerate(records):
        packed = struct.pack(fmt, *values)
        calls.append('check(%d, %r, %s, %d, %r, %s, %d)' % (i, fmt, source(values), struct.calcsize(fmt), packed,
                                                            source(struct.unpack(fmt, packed)), rng.randint(0, 9)))
    out = run(runner, lines, calls)
    if out is None:
        return 1
    failures = [line for line in out if not line.startswith('ok ')]
    for line in failures:
        fmt, values = records[int(line.split()[1])]
        print('struct %s for %r %r' % (line, fmt, values))
    if len(out) != len(records):
        print('expected %d check lines, got %d' % (len(records), len(out)))
        return len(failures) + 1
    return len(failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--count', type=int, default=60)
    parser.add_argument('runner', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    values = [(kind, gen_value(rng, kind)) for kind in ['json', 'msgpack'] * args.count]
    wide = [(kind, gen_value(rng, kind, wide=True)) for kind in ['json', 'msgpack'] * args.count]
    failures = gorsk_encodes(args.runner, values)
    failures += peers_encode(args.runner, values + wide, rng)
    failures += struct_records(args.runner, rng, 2 * args.count)
    print('%d values, %d records: %d failures' % (4 * args.count, 2 * args.count, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
