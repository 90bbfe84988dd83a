#!/usr/bin/env python3
"""Round trip of one script test through a compiled module file.

The script is compiled with gkc into a temporary directory, then imported
there by a one-line main program under gorsk; its standard output and whether
it ended with an uncaught exception must match running the .py itself.
"""
import os
import subprocess
import sys
import tempfile


def main():
    gorsk, gkc, script = sys.argv[1:4]
    # Run by its bare name, so that its tracebacks name the file as the
    # compiled module does (gkc stores the file's name, not its path).
    direct = subprocess.run([gorsk, os.path.basename(script)], cwd=os.path.dirname(os.path.abspath(script)),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    with tempfile.TemporaryDirectory() as tmp:
        stem = "rt_" + os.path.splitext(os.path.basename(script))[0]
        compiled = os.path.join(tmp, stem + ".gkc")
        c = subprocess.run([gkc, "-o", compiled, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if c.returncode != 0:
            sys.stdout.write("gkc failed:\n" + c.stderr.decode("utf-8", "replace"))
            return 1
        main_py = os.path.join(tmp, "main.py")
        with open(main_py, "w") as f:
            f.write("import %s\n" % stem)
        via = subprocess.run([gorsk, main_py], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, cwd=tmp)
    ok = True
    if via.stdout != direct.stdout:
        ok = False
        sys.stdout.write("output differs:\n--- .py\n%s\n--- .gkc\n%s\n" % (
            direct.stdout.decode("utf-8", "replace"), via.stdout.decode("utf-8", "replace")))
    if (via.returncode == 0) != (direct.returncode == 0):
        ok = False
        sys.stdout.write("status %d from the .py, %d from the .gkc\n%s" % (
            direct.returncode, via.returncode, via.stderr.decode("utf-8", "replace")))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
