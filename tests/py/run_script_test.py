#!/usr/bin/env python3
"""Runs one script test: the script under gorsk, compared with its oracle.

The oracle is NAME.exp next to NAME.py when it exists (behaviour that
differs from CPython on purpose: single-precision floats, messages, dict
order, reprs), else the output of python3 on the same file. Standard output
must match byte for byte, and the two runs must agree on whether the script
ended with an uncaught exception (exit status 1 under gorsk); an .exp file
says so with a last line "EXIT 1".
"""
import difflib
import os
import subprocess
import sys


def run(cmd, path):
    p = subprocess.run(cmd + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.stdout, p.returncode, p.stderr


def main():
    # The runner is every argument before the script: gorsk, or the target
    # image's runner and its image (tests/target).
    gorsk, script = sys.argv[1:-1], sys.argv[-1]
    exp_path = os.path.splitext(script)[0] + ".exp"
    out, status, err = run(gorsk, script)
    if os.path.exists(exp_path):
        with open(exp_path, "rb") as f:
            expected = f.read()
        want_fail = expected.endswith(b"EXIT 1\n")
        if want_fail:
            expected = expected[: -len(b"EXIT 1\n")]
        oracle = "expected-output file"
    else:
        expected, py_status, _ = run([sys.executable], script)
        want_fail = py_status != 0
        oracle = "python3"
    ok = True
    if out != expected:
        ok = False
        sys.stdout.write("output differs from the %s:\n" % oracle)
        diff = difflib.unified_diff(
            expected.decode("utf-8", "replace").splitlines(True),
            out.decode("utf-8", "replace").splitlines(True),
            "expected",
            "gorsk",
        )
        sys.stdout.writelines(diff)
    if status not in (0, 1):
        ok = False
        sys.stdout.write("gorsk ended with status %d\n" % status)
    elif (status == 1) != want_fail:
        ok = False
        sys.stdout.write("gorsk %s, the %s %s\n" % (
            "raised" if status else "ran to the end", oracle, "expects a raise" if want_fail else "does not"))
    if not ok and err:
        sys.stdout.write("gorsk stderr:\n" + err.decode("utf-8", "replace"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
