#!/usr/bin/env python3
"""aesio.AES against `openssl enc` in every mode and key size.

    aes_peer.py RUNNER...

RUNNER is the command that runs a script (gorsk, or the target image's
runner and its image). For each mode (ECB, CBC, CTR) and key size (16, 24,
32 bytes) a seeded set of cases gives a key, an IV and a message cut into
pieces; a generated script encrypts the pieces one call each with one AES
object, decrypts them again with a second one, and prints the ciphertext in
hex and whether the plaintext came back. The expected ciphertext comes from
openssl: CBC pieces chain, so the whole message is one openssl run; a CTR
call starts on a fresh counter block, so each piece is its own openssl run
with the counter advanced by the blocks the pieces before it began.
"""
import random
import subprocess
import sys

from peer_runner import run_and_compare

MODES = {"ECB": 1, "CBC": 2, "CTR": 6}


def openssl(mode, key, iv, data):
    cipher = "aes-%d-%s" % (len(key) * 8, mode.lower())
    cmd = ["openssl", "enc", "-" + cipher, "-nopad", "-K", key.hex()]
    if mode != "ECB":
        cmd += ["-iv", iv.hex()]
    p = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return p.stdout


def add_to_counter(iv, n):
    return ((int.from_bytes(iv, "big") + n) % (1 << 128)).to_bytes(16, "big")


def expected_ciphertext(mode, key, iv, pieces):
    if mode == "ECB":
        return b"".join(openssl(mode, key, iv, p) for p in pieces)
    if mode == "CBC":
        return openssl(mode, key, iv, b"".join(pieces))
    out, blocks = b"", 0
    for p in pieces:
        out += openssl(mode, key, add_to_counter(iv, blocks), p)
        blocks += (len(p) + 15) // 16
    return out


def cases():
    rng = random.Random(2029)
    lengths = {
        "ECB": [[16], [16, 16, 16]],
        "CBC": [[16], [16, 32], [160], [48, 16, 64]],
        "CTR": [[1], [15], [16], [17], [100], [10, 22], [16, 16], [5, 40, 3]],
    }
    out = []
    for mode in MODES:
        for key_size in (16, 24, 32):
            for piece_lengths in lengths[mode]:
                key = bytes(rng.randrange(256) for _ in range(key_size))
                iv = bytes(rng.randrange(256) for _ in range(16))
                pieces = [bytes(rng.randrange(256) for _ in range(n)) for n in piece_lengths]
                out.append((mode, key, iv, pieces))
    # The counter's carry across bytes, and its wrap from all ones.
    out.append(("CTR", bytes(16), bytes(13) + b"\x00\xff\xff", [bytes(40)]))
    out.append(("CTR", bytes(range(32)), b"\xff" * 16, [bytes(range(33))]))
    return out


SCRIPT_HEAD = """\
import aesio

def run(mode, key, iv, pieces):
    enc = aesio.AES(key, mode, iv)
    dec = aesio.AES(key, mode, iv)
    cipher = b''
    back = b''
    for p in pieces:
        out = bytearray(len(p))
        enc.encrypt_into(p, out)
        cipher += out
        plain = bytearray(len(p))
        dec.decrypt_into(bytes(out), plain)
        back += plain
    print(cipher.hex(), back == b''.join(pieces))

"""


def main():
    runner = sys.argv[1:]
    if not runner:
        sys.stderr.write(__doc__)
        return 2
    lines = [SCRIPT_HEAD]
    expected, labels = [], []
    for mode, key, iv, pieces in cases():
        lines.append("run(%d, %r, %r, %r)\n" % (MODES[mode], key, iv, pieces))
        expected.append("%s True" % expected_ciphertext(mode, key, iv, pieces).hex())
        labels.append("%s key %d pieces %s" % (mode, len(key), [len(p) for p in pieces]))
    return run_and_compare("aes", runner, "".join(lines), expected, labels, timeout=300)


if __name__ == "__main__":
    sys.exit(main())
