"""Board-test harness: boots the simulated board on a timeline and collects
what it did.

A run starts korvane-sim in virtual time with a flash image path, a scripted
timeline (console bytes, resets, faults, ...) and a trace file, and returns
the console output bytes, the trace events and the exit status. Nothing is
timed on the wall clock: the board's clock only moves when it idles, so a run
of many simulated seconds takes milliseconds.

    run = Board().run([(1500, 'bytes', b'\\x04'), (3000, 'quit')])
    run.console            # bytes the board wrote, without terminal titles
    run.raw                # every byte the board wrote
    run.titles()           # the terminal titles it set, in order (bytes)
    run.led_changes()      # [(t_ms, 0xRRGGBB), ...]
    run.blinks(0x003000)   # [(on_ms, off_ms), ...]
    run.boots()            # [(t_ms, 'power-on' | 'software' | 'reset-pin'), ...]
    run.pin_changes('P2_12')      # [(t_ms, 0 | 1), ...]
    run.part_changes('LED0')      # [(t_ms, 'on' | 'off'), ...]
    run.contentions('P1_0')       # [(t_ms, 'chip=0 VSENSE=1' | 'end'), ...]

Parts wired to the pins come as the text of a parts file (Board(parts=...));
timeline entries press and release them and drive pins: (1500, 'press',
'BUTTON'), (1600, 'pin', 'P0_5 low'). Board(vcd=True) also records the VCD
file (run.vcd_path, readable until the next run of the same Board).

Without a flash image of its own a run boots a copy of a prepared drive (the
drive as the first boot leaves it, made once per test process), so its first
boot does not spend the second that writing /boot_out.txt takes; fresh=True
boots an erased flash instead.
"""
import atexit
import os
import re
import shutil
import subprocess
import tempfile

SIM = os.environ.get('KORVANE_SIM', 'korvane-sim')
SANITIZED = os.environ.get('KORVANE_SANITIZE') == '1'

LINE_CLEAR = b'\x1b[2K\x1b[0G'
# After each start the console opens over USB: the simulated computer
# enumerates the board (about 1 ms) and the board's first write waits 50 ms
# for the freshly opened terminal, so what follows happens that much later.
CONSOLE_START_MS = 51
# The status bar: the terminal title, set with ESC ] 0 ; ... ESC \.
TITLE = re.compile(rb'\x1b\]0;(.*?)\x1b\\', re.S)


def quote(data):
    """Timeline text for console bytes (C escapes for anything unusual)."""
    out = []
    for byte in data:
        char = chr(byte)
        if char in '"\\' or not 0x20 <= byte < 0x7f:
            out.append('\\x%02x' % byte)
        else:
            out.append(char)
    return '"' + ''.join(out) + '"'


class Run:
    def __init__(self, console, trace_text, status, stderr):
        self.raw = console
        self.console = TITLE.sub(b'', console)
        self.status = status
        self.stderr = stderr
        self.events = []
        for line in trace_text.splitlines():
            parts = line.split(' ', 2)
            self.events.append((int(parts[0]) / 1000.0, parts[1], parts[2] if len(parts) > 2 else ''))

    def titles(self):
        return TITLE.findall(self.raw)

    def boots(self):
        return [(t, detail) for t, event, detail in self.events if event == 'boot']

    def _changes(self, kind, name):
        out = []
        for t, event, detail in self.events:
            subject, _, value = detail.partition(' ')
            if event == kind and subject == name:
                out.append((t, value))
        return out

    def pin_changes(self, pin):
        return [(t, int(value)) for t, value in self._changes('pin', pin)]

    def part_changes(self, part):
        return self._changes('part', part)

    def contentions(self, pin):
        return self._changes('contention', pin)

    def led_changes(self):
        return [(t, int(detail, 16)) for t, event, detail in self.events if event == 'led']

    def blinks(self, colour, start_ms=0, end_ms=float('inf')):
        """Periods (on, off) in ms during which the LED showed `colour`."""
        periods, lit_since = [], None
        for t, value in self.led_changes():
            if lit_since is not None:
                periods.append((lit_since, t))
                lit_since = None
            if value == colour:
                lit_since = t
        if lit_since is not None:
            periods.append((lit_since, None))
        return [p for p in periods if start_ms <= p[0] < end_ms]


_prepared = {}


def prepared_drive():
    """Path of a flash image holding the drive as a first boot leaves it."""
    if 'path' not in _prepared:
        folder = tempfile.mkdtemp(prefix='korvane-drive-')
        atexit.register(shutil.rmtree, folder, True)
        path = os.path.join(folder, 'flash.img')
        Board(flash=path).run([(3000, 'quit')])
        _prepared['path'] = path
    return _prepared['path']


class Board:
    def __init__(self, flash=None, extra_args=(), fresh=False, parts=None, vcd=False):
        self.flash = flash
        self.fresh = fresh
        self.extra_args = list(extra_args)
        self.parts = parts
        self.vcd = vcd
        self.keep = None

    def run(self, timeline, timeout=20):
        """`timeline` is a list of (ms, kind[, argument]); bytes arguments are
        quoted for the timeline. The last event should be a quit."""
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, 'timeline.txt')
            trace = os.path.join(tmp, 'trace.txt')
            with open(script, 'w') as f:
                for entry in timeline:
                    ms, kind, *argument = entry
                    text = ''
                    if argument:
                        text = quote(argument[0]) if isinstance(argument[0], bytes) else str(argument[0])
                    f.write('%s %s %s\n' % (ms, kind, text))
            flash = self.flash or os.path.join(tmp, 'flash.img')
            if not self.flash and not self.fresh:
                shutil.copyfile(prepared_drive(), flash)
            args = [SIM, '--flash', flash, '--timeline', script, '--trace', trace] + self.extra_args
            if self.parts is not None:
                parts = os.path.join(tmp, 'parts.txt')
                with open(parts, 'w') as f:
                    f.write(self.parts)
                args += ['--parts', parts]
            vcd_path = None
            if self.vcd:
                if self.keep is None:
                    self.keep = tempfile.mkdtemp(prefix='korvane-vcd-')
                    atexit.register(shutil.rmtree, self.keep, True)
                vcd_path = os.path.join(self.keep, 'pins.vcd')
                args += ['--vcd', vcd_path]
            proc = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=timeout)
            with open(trace) as f:
                trace_text = f.read()
        run = Run(proc.stdout, trace_text, proc.returncode, proc.stderr)
        run.vcd_path = vcd_path
        return run


TSHARK = shutil.which('tshark')


def tshark_detail(capture):
    """tshark's dissection of a usbmon capture; skips the test without tshark
    (fails it on CI, where tools/install-deps installs it)."""
    if not TSHARK:
        if os.environ.get('CI'):
            raise AssertionError('tshark is not installed; tools/install-deps installs it')
        raise unittest.SkipTest('tshark is not installed')
    return subprocess.run([TSHARK, '-n', '-r', capture, '-V'], capture_output=True, text=True).stdout
