"""The part every peer test shares: run a generated script and compare.

A peer test builds a script that prints one line per case and the lines
another implementation gives for the same cases; `run_and_compare` runs the
script under the runner (gorsk, or the target image's runner and its image),
compares line by line and reports. It passes when every line agrees, none is
missing or extra, and the runner ended with status 0.
"""
import os
import subprocess
import tempfile

MISMATCHES_SHOWN = 20


def run_and_compare(name, runner, script, expected, labels, timeout):
    """Returns the exit status for the peer test called `name`."""
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        p = subprocess.run(runner + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    finally:
        os.unlink(path)
    got = p.stdout.decode("utf-8", "replace").splitlines()
    mismatches = 0
    for i, want in enumerate(expected):
        have = got[i] if i < len(got) else "(missing)"
        if have != want:
            mismatches += 1
            if mismatches <= MISMATCHES_SHOWN:
                print("%s:\n  expected %s\n  got      %s" % (labels[i], want, have))
    ok = mismatches == 0 and len(got) == len(expected) and p.returncode == 0
    if p.returncode != 0:
        print("runner ended with status %d: %s" % (p.returncode, p.stderr.decode("utf-8", "replace")[-2000:]))
    if len(got) > len(expected):
        print("%d extra lines" % (len(got) - len(expected)))
    print("%s peer: %d of %d cases agree" % (name, len(expected) - mismatches, len(expected)))
    return 0 if ok else 1
