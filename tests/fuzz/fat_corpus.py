#!/usr/bin/env python3
"""Makes the seed corpus of the FAT fuzz target (tests/fuzz/corpus/fat/).

Each seed is a volume made by mkfs.fat and filled by mtools, stored in the
target's input layout (see fat_fuzz.cpp): a flags byte, the device size,
then runs of the sectors that are not all zero. Run it again only to change
the seeds; the files it writes are checked in.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fat")
ENV = dict(os.environ, PATH="/usr/sbin:/sbin:" + os.environ["PATH"], LC_ALL="C.UTF-8", MTOOLS_SKIP_CHECK="1")


def run(*args):
    subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL)


def encode(image, flags, device_sectors, first_sector=0):
    out = bytearray(struct.pack("<BI", flags, device_sectors))
    sectors = [image[i:i + 512] for i in range(0, len(image), 512)]
    i = 0
    while i < len(sectors):
        if not any(sectors[i]):
            i += 1
            continue
        j = i
        while j < len(sectors) and any(sectors[j]) and j - i < 256:
            j += 1
        out += struct.pack("<I", (first_sector + i) | ((j - i - 1) << 24))
        for s in sectors[i:j]:
            out += s.ljust(512, b"\0")
        i = j
    return bytes(out)


def volume(tmp, name, sectors, fat, spc, files, dirs, deletes=(), extra=()):
    img = os.path.join(tmp, name + ".img")
    with open(img, "wb") as f:
        f.truncate(sectors * 512)
    run("mkfs.fat", "-F", str(fat), "-s", str(spc), "-n", "SEED", "-i", "5EED0001", *extra, img)
    for d in dirs:
        run("mmd", "-i", img, "::" + d)
    for path, size in files:
        src = os.path.join(tmp, "content")
        with open(src, "wb") as f:
            f.write(bytes((i * 31 + size) & 0xFF for i in range(size)))
        run("mcopy", "-i", img, src, "::" + path)
    for path in deletes:
        run("mdel", "-i", img, "::" + path)
    with open(img, "rb") as f:
        return f.read()


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        first_boot = volume(tmp, "internal", 256, 12, 1,
                            [("/code.py", 22), ("/settings.toml", 0), ("/.metadata_never_index", 0),
                             ("/lib/A long module name.py", 1500), ("/a", 700), ("/b", 700), ("/c", 2000)],
                            ["/.fseventsd", "/lib", "/lib/sub"], deletes=["/b"], extra=["-h", "1"])
        seeds = {
            "internal_drive": encode(first_boot, 0x10, 257, first_sector=1),
            "internal_drive_write": encode(first_boot, 0x18, 257, first_sector=1),
            "internal_drive_format": encode(first_boot, 0x30, 257, first_sector=1),
            "fat12_floppy": encode(volume(tmp, "floppy", 2880, 12, 1,
                                          [("/f%02d.txt" % i, i * 10) for i in range(30)] +
                                          [("/Ünïcødé name.txt", 5), ("/docs/nested/x.bin", 3000)],
                                          ["/docs", "/docs/nested"]), 0x00, 2880),
            "fat16": encode(volume(tmp, "fat16", 8192, 16, 1,
                                   [("/MixedCase.Txt", 100), ("/docs/nested/leaf", 9000), ("/empty", 0)],
                                   ["/docs", "/docs/nested"]), 0x08, 8192),
            "fat32": encode(volume(tmp, "fat32", 70000, 32, 1,
                                   [("/x" + "y" * 120 + ".txt", 50), ("/d/e/f.bin", 1025)],
                                   ["/d", "/d/e"]), 0x08, 70000),
        }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    sys.exit(main())
