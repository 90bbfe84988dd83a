#!/usr/bin/env python3
"""Runs the hostile-call harness (hostile.py) over many seeds.

    run_hostile.py --gorsk PATH [--seeds 1-40] [--rounds N] [--stress N]
    run_hostile.py --board [--seeds 1-4] [--rounds N] [--stress N]

With --gorsk each seed is one run of the library modules under gorsk; with
--board each seed boots the simulated board (KORVANE_SIM, with PARTS wired
to its pins and buses) with the harness as code.py, over the library and
the board modules. A run fails when it does not print "hostile done", when
the interpreter or the simulator ends on a signal or a sanitizer report,
when the board enters safe mode, or when it runs past its time. Failing
seeds are printed with the command that repeats one with every call shown
(--verbose --seeds N). Status 1 when any seed failed.

--stress N collects before every N-th allocation (GORSK_GC_STRESS).
--jobs runs that many seeds at once (default: the processor count).
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, 'hostile.py')

LIBRARY = ['__future__', 'codeop', 'locale', 'select', '_asyncio', 'collections', 'math', 'struct', 'aesio',
           'errno', 'msgpack', 'sys', 'gc', 'os', 'time', 'array', 'getpass', 'rainbowio', 'traceback',
           'atexit', 'gorsk', 'random', 'warnings', 'binascii', 'io', 're', 'zlib', 'json', 'rtc', 'builtins']
BOARD = ['board', 'microcontroller', 'digitalio', 'busio', 'bitbangio', 'onewireio', 'touchio', 'supervisor',
         'storage', 'usb_cdc', 'usb_hid', 'usb_midi']

# What the board's examples talk to (see sim/parts.txt).
PARTS = """button BUTTON pin=P0_5 to=ground
button KEY pin=P0_6 to=supply pull=down
i2c-eeprom EEPROM bus=i2c0
i2c-sensor TEMP bus=i2c0 temperature=21.5
spi-flash FLASH bus=spi1 cs=P1_27
uart-loopback LOOP bus=uart1
i2c-eeprom WIRED scl=P1_12 sda=P1_13
spi-echo ECHO sck=P1_4 mosi=P1_5 miso=P1_6
onewire-sensor OW pin=P1_2
touch-pad PAD pin=P1_3
"""

SANITIZER = re.compile(r'(runtime error|ERROR: AddressSanitizer|ERROR: LeakSanitizer|SUMMARY: \w+Sanitizer)')


def program(seed, rounds, modules, verbose):
    with open(HARNESS) as f:
        body = f.read()
    return 'SEED = %d\nROUNDS = %d\nMODULES = %r\nVERBOSE = %r\n' % (seed, rounds, modules, verbose) + body


def environment(stress):
    env = dict(os.environ, UBSAN_OPTIONS='halt_on_error=1:print_stacktrace=1',
               ASAN_OPTIONS='detect_leaks=0:abort_on_error=0')
    if stress:
        env['GORSK_GC_STRESS'] = str(stress)
    return env


def judge(status, out, err, board):
    """None for a clean run, else what went wrong."""
    report = SANITIZER.search(err)
    if report:
        start = max(0, report.start() - 200)
        return 'sanitizer: ' + err[start:start + 1500]
    if board and 'safe mode' in out.lower():
        return 'safe mode: ' + out[-800:]
    if status < 0 or status > 1:
        return 'status %d: %s' % (status, (err or out)[-800:])
    if 'hostile done' not in out:
        return 'no "hostile done": ' + (err or out)[-800:]
    return None


def run_gorsk(gorsk, seed, args):
    with tempfile.TemporaryDirectory(prefix='hostile-') as tmp:
        path = os.path.join(tmp, 'hostile_%d.py' % seed)
        with open(path, 'w') as f:
            f.write(program(seed, args.rounds, LIBRARY, args.verbose))
        try:
            p = subprocess.run([gorsk, path], capture_output=True, timeout=args.timeout, cwd=tmp,
                               env=environment(args.stress))
        except subprocess.TimeoutExpired as e:
            return 'hang (over %d s)' % args.timeout, (e.stdout or b'').decode('utf-8', 'replace')
    out = p.stdout.decode('utf-8', 'replace')
    return judge(p.returncode, out, p.stderr.decode('utf-8', 'replace'), False), out


def boot_program(owner, code, timeout=300):
    """Boots the board with `code` as code.py and PARTS wired; `owner` keeps
    the image folder (a unittest.TestCase, or anything with addCleanup).
    Virtual time: the quit comes long after any run's sleeps and timeouts."""
    sys.path.insert(0, os.path.join(HERE, '..', 'board'))
    from board import Board
    from test_code import Program
    image = Program(owner, {'/code.py': code}).image
    return Board(flash=image.path, parts=PARTS).run([(3600 * 1000, 'quit')], timeout=timeout)


class Cleanups:
    """An owner for boot_program outside a test: cleans up when done."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, fn, *a):
        self.cleanups.append((fn, a))

    def done(self):
        for fn, a in reversed(self.cleanups):
            fn(*a)


def run_board(seed, rounds, verbose=False, timeout=300):
    """(fault or None, console text) of one seed on the board."""
    owner = Cleanups()
    try:
        code = program(seed, rounds, LIBRARY + BOARD, verbose).encode()
        try:
            run = boot_program(owner, code, timeout)
        except subprocess.TimeoutExpired:
            return 'hang (over %d s)' % timeout, ''
        out = run.console.decode('utf-8', 'replace')
        return judge(run.status, out, run.stderr.decode('utf-8', 'replace'), True), out
    finally:
        owner.done()


def board_failures(seeds, rounds, stress=0, jobs=None):
    """[(seed, fault)] of the seeds that failed on the board."""
    os.environ.update(environment(stress))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda seed: run_board(seed, rounds), seeds))
    return [(seed, fault) for seed, (fault, _) in zip(seeds, results) if fault]


def seeds(text):
    out = []
    for part in text.split(','):
        lo, _, hi = part.partition('-')
        out.extend(range(int(lo), int(hi or lo) + 1))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--gorsk')
    parser.add_argument('--board', action='store_true')
    parser.add_argument('--seeds', default='1-20')
    parser.add_argument('--rounds', type=int, default=3000)
    parser.add_argument('--stress', type=int, default=0)
    parser.add_argument('--timeout', type=int, default=120)
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    parser.add_argument('--verbose', action='store_true')
    args = parser.parse_args()
    if not args.gorsk and not args.board:
        parser.error('--gorsk PATH or --board')
    if args.gorsk:
        args.gorsk = os.path.abspath(args.gorsk)
    if args.board and not shutil.which(os.environ.get('KORVANE_SIM', 'korvane-sim')):
        parser.error('KORVANE_SIM names no simulator')

    def one(seed):
        if args.board:
            return run_board(seed, args.rounds, args.verbose, args.timeout)
        return run_gorsk(args.gorsk, seed, args)

    if args.board:
        os.environ.update(environment(args.stress))
    chosen = seeds(args.seeds)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for seed, (fault, out) in zip(chosen, pool.map(one, chosen)):
            if args.verbose:
                sys.stdout.write(out)
            if fault:
                failed += 1
                where = '--board' if args.board else '--gorsk ' + args.gorsk
                print('seed %d: %s\n  again: %s %s --rounds %d --stress %d --seeds %d --verbose --jobs 1' % (
                    seed, fault, sys.argv[0], where, args.rounds, args.stress, seed))
    print('%d passed, %d failed' % (len(chosen) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
