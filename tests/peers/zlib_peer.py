#!/usr/bin/env python3
"""zlib.decompress against CPython's zlib on streams that CPython makes.

    zlib_peer.py RUNNER... [--quick]

RUNNER is the command that runs a script (gorsk, or the target image's
runner and its image). The fixtures are zlib, gzip and raw DEFLATE streams
of several payloads at several levels and window sizes, and gzip streams
with every optional header field (built by hand, since CPython's gzip
writes only a file name). Each fixture is decoded whole; the short ones are
also decoded truncated at every length and with one bit flipped at every
position. A generated script decodes every case and prints one line per
case: "ok LENGTH CRC" or "err STATUS". The expected lines come from
CPython, whose errors map to this module's statuses by zlib's message: a
distance too far back is -5, a data, length or header check mismatch -4,
anything else (truncation included) -3. --quick skips the flipped bytes
(for the slower runners).
"""
import binascii
import random
import struct
import sys
import zlib

from peer_runner import run_and_compare

CHECK_MESSAGES = ("incorrect data check", "incorrect length check", "header crc mismatch")


def compress(data, level, wbits):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits)
    return c.compress(data) + c.flush()


def gzip_by_hand(data, flags, level=6):
    """A gzip member with the optional header fields that `flags` names."""
    header = bytearray(b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", 1700000000) + b"\x00\x03")
    if flags & 0x04:
        extra = b"AB\x03\x00xyz"
        header += struct.pack("<H", len(extra)) + extra
    if flags & 0x08:
        header += b"name.txt\x00"
    if flags & 0x10:
        header += b"a comment\x00"
    if flags & 0x02:
        header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    return bytes(header) + compress(data, level, -15) + trailer


def bits_to_bytes(bits):
    """Packs a string of "0" and "1", first bit into the lowest bit of byte 0."""
    out = bytearray((len(bits) + 7) // 8)
    for i, b in enumerate(bits):
        if b == "1":
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)


def too_far_back():
    """A raw fixed-code block whose first symbol copies from 1 byte back."""
    # Final block, fixed codes (2 bits, value 1, least significant first),
    # length 3 (code 257: 7-bit 0000001, sent most significant bit first),
    # distance 1 (5-bit 00000), end of block (code 256: 0000000).
    return bits_to_bytes("1" + "10" + "0000001" + "00000" + "0000000")


def zlib_wrap(raw, data, window):
    """raw DEFLATE data inside a zlib header that declares `window`."""
    cmf = (window - 8) << 4 | 8
    flg = 31 - (cmf * 256) % 31
    return bytes([cmf, flg]) + raw + struct.pack(">I", zlib.adler32(data))


def fixtures():
    """(name, data, wbits for the module, wbits for CPython, whether to mutate)."""
    rng = random.Random(29)
    text = b"".join(b"line %d of a log, status %s\n" % (i, b"ok" if i % 7 else b"retry") for i in range(300))
    short = b"hello, world"
    random_bytes = bytes(rng.randrange(256) for _ in range(1000))
    zeros = bytes(100000)
    # Matches 6000 bytes back: beyond a small window, within the full one.
    far = bytes(rng.randrange(256) for _ in range(6000)) * 2
    out = []

    def add(name, data, level, window, mutate=False):
        out.append(("%s zlib l%d w%d" % (name, level, window), compress(data, level, window), window, 15, mutate))
        out.append(("%s gzip l%d w%d" % (name, level, window), compress(data, level, 16 + window), 16 + window, 31,
                    mutate))
        out.append(("%s raw l%d w%d" % (name, level, window), compress(data, level, -window), -window, -15, mutate))

    add("empty", b"", 6, 15, mutate=True)
    add("short", short, 0, 15, mutate=True)
    for level in (1, 6, 9):
        add("short", short, level, 15, mutate=True)
        for window in (9, 12, 15):
            add("text", text, level, window)
            add("zeros", zeros, level, window)
    add("text", text, 0, 15)
    add("random", random_bytes, 6, 15)
    add("far", far, 6, 15)
    # The module reads any wbits of 0 to 15 as "zlib header" (CPython: the window).
    out.append(("text zlib wbits 0", compress(text, 6, 15), 0, 15, False))
    # A stream that reaches further back than its header's window.
    out.append(("far zlib declaring w9", zlib_wrap(compress(far, 6, -15), far, 9), 15, 15, False))
    out.append(("too far back raw", too_far_back(), -15, -15, True))
    out.append(("too far back zlib", zlib_wrap(too_far_back(), b"", 15), 15, 15, False))
    for flags in (0x02, 0x04, 0x08, 0x10, 0x1E):
        out.append(("short gzip flags %#x" % flags, gzip_by_hand(short, flags), 31, 31, True))
    out.append(("text gzip flags 0x1e", gzip_by_hand(text, 0x1E), 31, 31, False))
    # Trailing bytes after the stream are ignored.
    out.append(("short zlib trailing", compress(short, 6, 15) + b"junk", 15, 15, False))
    return out


def cpython_line(data, wbits):
    try:
        result = zlib.decompress(data, wbits)
    except zlib.error as e:
        message = str(e)
        if "invalid distance too far back" in message:
            return "err -5"
        if any(m in message for m in CHECK_MESSAGES):
            return "err -4"
        return "err -3"
    return "ok %d %d" % (len(result), binascii.crc32(result))


def flipped(data, i):
    return data[:i] + bytes([data[i] ^ (1 << (i % 8))]) + data[i + 1:]


SCRIPT_HEAD = """\
import binascii
import zlib

def run(data, wbits):
    try:
        result = zlib.decompress(data, wbits)
    except ValueError as e:
        return 'err %d' % e.args[0]
    return 'ok %d %d' % (len(result), binascii.crc32(result))

def flipped(data, i):
    return data[:i] + bytes([data[i] ^ (1 << (i % 8))]) + data[i + 1:]

def check(data, wbits, mutate, flips):
    print(run(data, wbits))
    if mutate:
        for n in range(len(data)):
            print(run(data[:n], wbits))
        if flips:
            for i in range(len(data)):
                print(run(flipped(data, i), wbits))

"""


def main():
    args = sys.argv[1:]
    quick = "--quick" in args
    runner = [a for a in args if a != "--quick"]
    if not runner:
        sys.stderr.write(__doc__)
        return 2
    cases = fixtures()
    expected = []
    labels = []
    lines = [SCRIPT_HEAD]
    for name, data, wbits, cpython_wbits, mutate in cases:
        lines.append("check(%r, %d, %r, %r)\n" % (data, wbits, mutate, not quick))
        expected.append(cpython_line(data, cpython_wbits))
        labels.append(name + ": whole")
        if mutate:
            for n in range(len(data)):
                expected.append(cpython_line(data[:n], cpython_wbits))
                labels.append("%s: first %d bytes" % (name, n))
            if not quick:
                for i in range(len(data)):
                    expected.append(cpython_line(flipped(data, i), cpython_wbits))
                    labels.append("%s: bit flipped in byte %d" % (name, i))
    return run_and_compare("zlib", runner, "".join(lines), expected, labels, timeout=600)


if __name__ == "__main__":
    sys.exit(main())
