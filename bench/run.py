#!/usr/bin/env python3
"""Benchmarks: each program in bench/programs runs under gorsk and under the
peer, Debian's python3 (/usr/bin/python3 unless --python names another), in
the same command, several times each; programs that also have a Lua version
beside them (X.lua beside X.py) run under Lua 5.4 too. The headline figure is
the net ratio: the median CPU time (user and system, unless --clock wall) of
gorsk over the peer's, each less its interpreter's start-up (the median time
of an empty program), so it shows the programs' own work; below 1.0 gorsk is
faster. The table leads with the net times and ratios and their geometric
mean, then the whole runs' times and ratio, and gorsk's peak heap (the most
heap the run held, from `gorsk --stats`) against the board's port heap.

Every output must agree with the peer's (equal text, or numbers within a
relative tolerance: gorsk's floats are single precision), and every peak heap
must fit the board's: otherwise the row is marked and the exit status is 1.
Nothing fails on a time.

With --instructions it counts instead the instructions each whole run executes
(one run each under valgrind's callgrind, several at once): exact figures that
the machine's load does not move, for comparing two builds. python3 runs more
instructions per cycle than gorsk, so the counts' ratios read lower than the
times'.

    python3 bench/run.py [--runs N] [--clock cpu|wall] [--gorsk PATH] [--python PATH] [--lua PATH] [PROGRAM ...]
    python3 bench/run.py --instructions [--jobs N] [--gorsk PATH] [--python PATH] [PROGRAM ...]
"""
import argparse
import concurrent.futures
import math
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PORT_HEAP = 985872  # the board's port heap: every program must fit in it
PEER = "/usr/bin/python3"  # Debian's packaged python3, the one tools/install-deps installs
LUA = "lua5.4"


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


def version_of(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    return (done.stdout + done.stderr).strip().splitlines()[0]


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def lua_version_of(program):
    path = os.path.splitext(program)[0] + ".lua"
    return path if os.path.exists(path) else None


def instructions(cmd):
    """The instructions a run of cmd executes, counted by callgrind, and its
    output."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                          capture_output=True)
    match = re.search(rb"refs:\s+([\d,]+)", done.stderr)
    if match is None:
        sys.exit(f"no instruction count from valgrind for {' '.join(cmd)}")
    return int(match.group(1).replace(b",", b"")), done.stdout


def print_instruction_counts(gorsk, peer, programs, empty, jobs):
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        runs = {(program, who): pool.submit(instructions, [interpreter, program])
                for program in [empty] + programs
                for who, interpreter in (("gorsk", gorsk), ("python3", peer))}
    g0, p0 = runs[(empty, "gorsk")].result()[0], runs[(empty, "python3")].result()[0]
    print("instructions (millions) of one whole run each, by callgrind; net = less each interpreter's start-up")
    print(f"{'program':<18} {'net':>7} {'gorsk':>9} {'python3':>10} {'ratio':>7}")
    print(f"{'(start-up)':<18} {'':7} {g0 / 1e6:9.1f} {p0 / 1e6:10.1f}")
    ratios, nets = [], []
    status = 0
    for program in programs:
        name = os.path.splitext(os.path.basename(program))[0]
        (g, ours), (p, theirs) = runs[(program, "gorsk")].result(), runs[(program, "python3")].result()
        ratios.append(g / p)
        nets.append(max(g - g0, 1) / max(p - p0, 1))
        note = ""
        if not outputs_agree(ours, theirs):
            note, status = "  OUTPUT DIFFERS", 1
        print(f"{name:<18} {nets[-1]:7.2f} {g / 1e6:9.1f} {p / 1e6:10.1f} {ratios[-1]:7.2f}{note}")
    print(f"{'geometric mean':<18} {geometric_mean(nets):7.2f} {'':9} {'':10} {geometric_mean(ratios):7.2f}")
    return status


def median_time(cmd, runs, clock):
    return statistics.median(timed(cmd, clock)[0] for _ in range(runs))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--clock", choices=["cpu", "wall"], default="cpu",
                        help="cpu: user+system time of each run (default); wall: elapsed time")
    parser.add_argument("--gorsk", default=os.path.join(ROOT, "build/host/tools/gorsk/gorsk"))
    parser.add_argument("--python", default=PEER,
                        help=f"the python3 to compare with (default {PEER}, Debian's)")
    parser.add_argument("--lua", default=LUA,
                        help=f"the Lua 5.4 for the programs that have a Lua version (default {LUA}; "
                             "'' leaves Lua out)")
    parser.add_argument("--instructions", action="store_true",
                        help="count each whole run's instructions under callgrind instead of timing")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="callgrind runs at once with --instructions")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()

    programs = args.programs or sorted(
        os.path.join(HERE, "programs", name)
        for name in os.listdir(os.path.join(HERE, "programs")) if name.endswith(".py"))
    print(f"peer: {args.python} ({version_of([args.python, '--version'])})")

    # Start-up of each interpreter alone (an empty program): the net figures
    # take it off both times, so they show the programs' own work.
    empty = os.path.join(HERE, "empty.py")
    if args.instructions:
        return print_instruction_counts(args.gorsk, args.python, programs, empty, args.jobs)
    lua = shutil.which(args.lua) if args.lua else None
    if lua:
        print(f"lua: {lua} ({version_of([lua, '-v'])})")
    elif args.lua:
        print(f"lua: {args.lua} not found; the Lua column is left empty (tools/install-deps installs lua5.4)")
    g0 = median_time([args.gorsk, empty], args.runs, args.clock)
    p0 = median_time([args.python, empty], args.runs, args.clock)
    l0 = median_time([lua, os.path.join(HERE, "empty.lua")], args.runs, args.clock) if lua else None

    startup = f"gorsk {g0:.3f} s, python3 {p0:.3f} s" + (f", lua {l0:.3f} s" if lua else "")
    print(f"median {args.clock} time of {args.runs} runs each; start-up (an empty program): {startup}")
    print("net: less each interpreter's start-up; ratio: gorsk / the other (below 1.0 gorsk is faster)")
    print(f"{'':<16} {'-------------- net --------------':<42}   {'----- whole runs -----':<26}")
    print(f"{'program':<16} {'gorsk s':>8} {'python3 s':>9} {'ratio':>6} {'lua s':>7} {'ratio':>6}"
          f"   {'gorsk s':>8} {'python3 s':>9} {'ratio':>6} {'peak heap':>10}")
    ratios, nets, lua_nets = [], [], []
    status = 0
    for program in programs:
        name = os.path.splitext(os.path.basename(program))[0]
        lua_program = lua_version_of(program) if lua else None
        gorsk_times, python_times, lua_times = [], [], []
        peak = None
        same = lua_same = True
        for _ in range(args.runs):
            t, done = timed([args.gorsk, "--stats", program], args.clock)
            gorsk_times.append(t)
            match = re.search(rb"peak heap: (\d+)", done.stderr)
            if match:
                peak = max(peak or 0, int(match.group(1)))
            t2, ref = timed([args.python, program], args.clock)
            python_times.append(t2)
            same = same and done.returncode == 0 and outputs_agree(done.stdout, ref.stdout)
            if lua_program:
                t3, theirs = timed([lua, lua_program], args.clock)
                lua_times.append(t3)
                lua_same = lua_same and theirs.returncode == 0 and outputs_agree(theirs.stdout, ref.stdout)
        g = statistics.median(gorsk_times)
        p = statistics.median(python_times)
        net_g, net_p = max(g - g0, 1e-6), max(p - p0, 1e-6)
        ratios.append(g / p)
        nets.append(net_g / net_p)
        lua_text = f"{'':7} {'':6}"
        if lua_program:
            net_l = max(statistics.median(lua_times) - l0, 1e-6)
            lua_nets.append(net_g / net_l)
            lua_text = f"{net_l:7.3f} {lua_nets[-1]:6.2f}"
        note = ""
        if not same:
            note += "  OUTPUT DIFFERS"
        if not lua_same:
            note += "  LUA OUTPUT DIFFERS"
        if peak is not None and peak > PORT_HEAP:
            note += "  OVER THE BOARD'S PORT HEAP"
        if note:
            status = 1
        peak_text = f"{peak}" if peak is not None else "-"
        print(f"{name:<16} {net_g:8.3f} {net_p:9.3f} {nets[-1]:6.2f} {lua_text}"
              f"   {g:8.3f} {p:9.3f} {ratios[-1]:6.2f} {peak_text:>10}{note}")
    lua_mean = geometric_mean(lua_nets)
    lua_mean_text = f"{lua_mean:6.2f}" if lua_mean is not None else f"{'':6}"
    print(f"{'geometric mean':<16} {'':8} {'':9} {geometric_mean(nets):6.2f} {'':7} {lua_mean_text}"
          f"   {'':8} {'':9} {geometric_mean(ratios):6.2f}")
    if lua_nets:
        print(f"(the Lua ratio's mean is over the {len(lua_nets)} programs with a Lua version)")
    return status


if __name__ == "__main__":
    sys.exit(main())
