#!/usr/bin/env python3
"""Benchmarks: each program in bench/programs runs under gorsk and under python3
in the same command, several times each; the table gives the median time of
each (user and system CPU time unless --clock wall), their ratio (gorsk / python3: below 1.0 means gorsk is faster), the geometric
mean of the ratios, and gorsk's peak heap (the most heap the run held, from
`gorsk --stats`). Outputs must agree, or the row is marked. A benchmark, not a
test: nothing fails on a figure.

With --instructions it counts instead the instructions each whole run executes
(one run each under valgrind's callgrind, several at once): exact figures that
the machine's load does not move, for comparing two builds. python3 runs more
instructions per cycle than gorsk, so the counts' ratios read lower than the
times'.

    python3 bench/run.py [--runs N] [--clock cpu|wall] [--gorsk PATH] [PROGRAM ...]
    python3 bench/run.py --instructions [--jobs N] [--gorsk PATH] [PROGRAM ...]
"""
import argparse
import concurrent.futures
import math
import os
import re
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PORT_HEAP = 985872  # the board's port heap: every program must fit in it


NUMBER = re.compile(rb"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?")


def outputs_agree(ours, theirs, tolerance=2e-4):
    """Equal text, or equal but for numbers that agree within a relative
    tolerance (floats here are single precision, python3's are double, and
    the difference grows over a long simulation such as nbody's)."""
    if ours == theirs:
        return True
    a, b = NUMBER.split(ours), NUMBER.split(theirs)
    if a != b:
        return False
    for x, y in zip(NUMBER.findall(ours), NUMBER.findall(theirs)):
        fx, fy = float(x), float(y)
        if abs(fx - fy) > tolerance * max(1.0, abs(fx), abs(fy)):
            return False
    return True


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(cmd, clock):
    """Runs cmd; returns its time on `clock` ("cpu": the child's user and
    system time, which other work on a shared machine disturbs least; "wall":
    elapsed time) and the finished process with its output. Children run one
    at a time, so the growth of the children's total is this one's."""
    cpu_before = children_cpu()
    start = time.perf_counter()
    done = subprocess.run(cmd, capture_output=True)
    elapsed = time.perf_counter() - start
    return (children_cpu() - cpu_before if clock == "cpu" else elapsed), done


def instructions(cmd):
    """The instructions a run of cmd executes, counted by callgrind, and its
    output."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                          capture_output=True)
    match = re.search(rb"refs:\s+([\d,]+)", done.stderr)
    if match is None:
        sys.exit(f"no instruction count from valgrind for {' '.join(cmd)}")
    return int(match.group(1).replace(b",", b"")), done.stdout


def print_instruction_counts(gorsk, programs, empty, jobs):
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        runs = {(program, who): pool.submit(instructions, [interpreter, program])
                for program in [empty] + programs
                for who, interpreter in (("gorsk", gorsk), ("python3", sys.executable))}
    g0, p0 = runs[(empty, "gorsk")].result()[0], runs[(empty, "python3")].result()[0]
    print("instructions (millions) of one whole run each, by callgrind; net = less each interpreter's start-up")
    print(f"{'program':<18} {'gorsk':>9} {'python3':>10} {'ratio':>7} {'net':>7}")
    print(f"{'(start-up)':<18} {g0 / 1e6:9.1f} {p0 / 1e6:10.1f}")
    ratios, nets = [], []
    for program in programs:
        name = os.path.splitext(os.path.basename(program))[0]
        (g, ours), (p, theirs) = runs[(program, "gorsk")].result(), runs[(program, "python3")].result()
        ratios.append(g / p)
        nets.append(max(g - g0, 1) / max(p - p0, 1))
        note = "" if outputs_agree(ours, theirs) else "  OUTPUT DIFFERS"
        print(f"{name:<18} {g / 1e6:9.1f} {p / 1e6:10.1f} {ratios[-1]:7.2f} {nets[-1]:7.2f}{note}")
    geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    net_geomean = math.exp(sum(math.log(r) for r in nets) / len(nets))
    print(f"{'geometric mean':<18} {'':9} {'':10} {geomean:7.2f} {net_geomean:7.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--clock", choices=["cpu", "wall"], default="cpu",
                        help="cpu: user+system time of each run (default); wall: elapsed time")
    parser.add_argument("--gorsk", default=os.path.join(ROOT, "build/host/tools/gorsk/gorsk"))
    parser.add_argument("--instructions", action="store_true",
                        help="count each whole run's instructions under callgrind instead of timing")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="callgrind runs at once with --instructions")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()

    programs = args.programs or sorted(
        os.path.join(HERE, "programs", name)
        for name in os.listdir(os.path.join(HERE, "programs")) if name.endswith(".py"))

    # Start-up of each interpreter alone (an empty program): the "net" column
    # takes it off both times, so it shows the programs' own work.
    empty = os.path.join(HERE, "empty.py")
    if args.instructions:
        print_instruction_counts(args.gorsk, programs, empty, args.jobs)
        return
    g0 = statistics.median(timed([args.gorsk, empty], args.clock)[0] for _ in range(args.runs))
    p0 = statistics.median(timed([sys.executable, empty], args.clock)[0] for _ in range(args.runs))

    print(f"median {args.clock} time of {args.runs} runs each; net = less each interpreter's start-up")
    print(f"{'program':<18} {'gorsk s':>9} {'python3 s':>10} {'ratio':>7} {'net':>7} {'peak heap':>10}")
    print(f"{'(start-up)':<18} {g0:9.3f} {p0:10.3f}")
    ratios, nets = [], []
    for program in programs:
        name = os.path.splitext(os.path.basename(program))[0]
        gorsk_times, python_times = [], []
        peak = None
        same = True
        for _ in range(args.runs):
            t, done = timed([args.gorsk, "--stats", program], args.clock)
            gorsk_times.append(t)
            match = re.search(rb"peak heap: (\d+)", done.stderr)
            if match:
                peak = max(peak or 0, int(match.group(1)))
            t2, ref = timed([sys.executable, program], args.clock)
            python_times.append(t2)
            same = same and done.returncode == 0 and outputs_agree(done.stdout, ref.stdout)
        g = statistics.median(gorsk_times)
        p = statistics.median(python_times)
        ratio = g / p
        net = max(g - g0, 1e-6) / max(p - p0, 1e-6)
        ratios.append(ratio)
        nets.append(net)
        note = "" if same else "  OUTPUT DIFFERS"
        if peak is not None and peak > PORT_HEAP:
            note += "  OVER THE BOARD'S PORT HEAP"
        peak_text = f"{peak}" if peak is not None else "-"
        print(f"{name:<18} {g:9.3f} {p:10.3f} {ratio:7.2f} {net:7.2f} {peak_text:>10}{note}")
    geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    net_geomean = math.exp(sum(math.log(r) for r in nets) / len(nets))
    print(f"{'geometric mean':<18} {'':9} {'':10} {geomean:7.2f} {net_geomean:7.2f}")


if __name__ == "__main__":
    main()
