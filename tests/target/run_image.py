#!/usr/bin/env python3
"""Runs the emulated-target test image under qemu-system-arm.

    run_image.py IMAGE [--count] SCRIPT.py
    run_image.py IMAGE --self-check

The image reads the script from the host through semihosting, writes the
script's output to this process's standard output and a traceback to its
standard error, and ends the emulator with the script's exit status, which
this program returns: the same contract as the host runner, so the
script-test runner can use either. The emulator counts instructions
(-icount shift=0), so a run is deterministic and --count (the instruction
count on standard error as "instructions: N") is the same on every run.
"""
import os
import subprocess
import sys

QEMU = os.environ.get("QEMU_SYSTEM_ARM", "qemu-system-arm")
TIMEOUT = 120


def qemu_command(image, args):
    # Option values separate with commas; a comma inside one is doubled.
    semi = ["enable=on", "target=native", "arg=gorsk"]
    semi += ["arg=" + a.replace(",", ",,") for a in args]
    return [QEMU, "-M", "mps2-an386", "-display", "none", "-monitor", "none", "-serial", "none",
            "-icount", "shift=0", "-semihosting-config", ",".join(semi), "-kernel", image]


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    image, args = sys.argv[1], sys.argv[2:]
    try:
        p = subprocess.run(qemu_command(image, args), stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        sys.stderr.write("run_image: the image did not end within %d s\n" % TIMEOUT)
        return 124
    return p.returncode


if __name__ == "__main__":
    sys.exit(main())
