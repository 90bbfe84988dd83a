#!/usr/bin/env python3
"""Benchmark figures of the emulated-target image.

    bench_image.py IMAGE [PROGRAM.py ...]

For each program runs it in the image under the emulator with instruction
counting and prints the instructions it took (the same on every run), with
the machine stack's high-water mark; the program's output must match
python3's (numbers within the host benchmark's tolerance: the board's floats
are single precision), else the figure is flagged. By default the programs
are the ones in bench/ beside this file and, shortened, the host benchmark's
programs (bench/programs) that say how: a line `NAME = VALUE  # emulated
target: SHORTER` runs with SHORTER in place of VALUE, so both figures come
from one source. Then prints the size of the image (text, data, bss) against
the board's 3 MiB flash and 1 MiB RAM, with the part that is the interpreter
core (from the link map).
"""
import glob
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from run import outputs_agree  # noqa: E402  (bench/run.py)

FLASH = 3 * 1024 * 1024
RAM = 1024 * 1024
STACK = 0x6400
PORT_HEAP = 985872  # the board's, from 0x200090F0 up to the stack

SHORTENED = re.compile(r"^(?P<head>[A-Za-z_][\w, \t]*=[ \t]*)[^#\n]+?[ \t]*# emulated target: (?P<short>[^\n]+)$",
                       re.MULTILINE)


def instructions(image, program):
    p = subprocess.run([sys.executable, os.path.join(HERE, "run_image.py"), image, "--count", program],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    m = re.search(rb"instructions: (\d+)", p.stderr)
    st = re.search(rb"stack: (\d+) bytes", p.stderr)
    return (int(m.group(1)) if m else None), (int(st.group(1)) if st else None), p.stdout, p.returncode


def section_sizes(image):
    out = subprocess.run(["arm-none-eabi-size", "-A", image], stdout=subprocess.PIPE, check=True,
                         text=True).stdout
    sizes = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 3 and f[0].startswith("."):
            sizes[f[0]] = int(f[1])
    text = sizes.get(".text", 0) + sizes.get(".ARM.exidx", 0)
    return text, sizes.get(".data", 0), sizes.get(".bss", 0)


def core_sizes(map_path):
    """text, data, bss of the input sections that come from the core library."""
    sums = {"text": 0, "data": 0, "bss": 0}
    section = None
    row = re.compile(r"^\s*(\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$")
    in_memory_map = False
    with open(map_path) as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue
            head = re.match(r"^ (\.\S+)\s*$", line)
            if head:
                section = head.group(1)
                continue
            m = row.match(line)
            if not m:
                continue
            name = m.group(1) or section
            section = None
            if name is None or "libgorsk_core.a(" not in m.group(4):
                continue
            size = int(m.group(3), 16)
            if name.startswith((".text", ".rodata")):
                sums["text"] += size
            elif name.startswith(".data"):
                sums["data"] += size
            elif name.startswith(".bss") or name.startswith("COMMON"):
                sums["bss"] += size
    return sums


def shortened_programs(folder):
    """The programs of `folder` that name a shortened form, each as (name,
    text of the shortened program)."""
    found = []
    for path in sorted(glob.glob(os.path.join(folder, "*.py"))):
        with open(path) as f:
            text = f.read()
        short, n = SHORTENED.subn(lambda m: m.group("head") + m.group("short").strip(), text)
        if n:
            found.append((os.path.splitext(os.path.basename(path))[0], short))
    return found


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    image = sys.argv[1]
    if sys.argv[2:]:
        programs = [(os.path.splitext(os.path.basename(p))[0], p) for p in sys.argv[2:]]
    else:
        programs = [(os.path.splitext(os.path.basename(p))[0], p)
                    for p in sorted(glob.glob(os.path.join(HERE, "bench", "*.py")))]
        # Beside the image, at a fixed path: a program's figure depends a
        # little on its file name (it is a string the program holds).
        scratch = os.path.join(os.path.dirname(os.path.abspath(image)), "bench-short")
        os.makedirs(scratch, exist_ok=True)
        for name, text in shortened_programs(os.path.join(ROOT, "bench", "programs")):
            path = os.path.join(scratch, name + ".py")
            with open(path, "w") as f:
                f.write(text)
            programs.append((name + " (short)", path))
    status = 0
    print("%-22s %15s %12s" % ("program", "instructions", "stack bytes"))
    for name, program in programs:
        count, stack, out, rc = instructions(image, program)
        expected = subprocess.run([sys.executable, program], stdout=subprocess.PIPE, timeout=120).stdout
        note = "" if (rc == 0 and outputs_agree(out, expected)) else "  (output differs from python3)"
        if note:
            status = 1
        shown = "%15d" % count if count is not None else "%15s" % "-"
        shown += " %12d" % stack if stack is not None else " %12s" % "-"
        print("%-22s %s%s" % (name, shown, note))
    text, data, bss = section_sizes(image)
    print()
    print("image: text %d, data %d, bss %d bytes" % (text, data, bss))
    print("flash: %d of %d bytes (%.1f%%)" % (text + data, FLASH, 100.0 * (text + data) / FLASH))
    static_ram = data + bss
    print("RAM: %d bytes of data and bss (%d below the port heap), %d of port heap, %d of stack (of %d)" %
          (static_ram, RAM - PORT_HEAP - STACK, PORT_HEAP, STACK, RAM))
    map_path = image + ".map"
    if os.path.exists(map_path):
        core = core_sizes(map_path)
        print("of which the interpreter core: text %d, data %d, bss %d bytes" %
              (core["text"], core["data"], core["bss"]))
    return status


if __name__ == "__main__":
    sys.exit(main())
