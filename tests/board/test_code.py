"""Programs on the drive: how a code.py run ends (sys.exit and its status, an
uncaught exception, Ctrl-C in a tight loop, auto-reload while it runs), the
console streams, and imports from /lib and of compiled .gkc modules."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import LINE_CLEAR, prepared_drive
from test_drive import Image

GREEN, RED = 0x003000, 0x300000
GKC = os.environ.get('KORVANE_GKC', 'gkc')
HEADER = LINE_CLEAR + b'code.py output:\r\n'
DONE = b'\r\nCode done running.\r\n'
WAIT = b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'
BANNER = re.compile(rb'\r\nTillwick Korvane \S+ on \S+; MAX32690 EvKit with max32690\r\n>>> ')


class Program:
    """A copy of the prepared drive with files put on it as mtools would."""

    def __init__(self, test, files):
        self.image = Image(test, prepared_drive())
        self.folder = self.image.folder
        for path, content in files.items():
            parts = path.strip('/').split('/')
            for depth in range(1, len(parts)):
                self.image.mtools('mmd', '-D', 's', '::/' + '/'.join(parts[:depth]), check=False)
            local = os.path.join(self.folder, 'upload')
            with open(local, 'wb') as f:
                f.write(content)
            self.image.mtools('mcopy', '-o', local, '::' + path)

    def run(self, timeline, **options):
        return self.image.boot(timeline, **options)


def program(test, code, **files):
    return Program(test, dict({'/code.py': code}, **files))


class RunEndings(unittest.TestCase):
    def test_sys_exit_goes_straight_to_the_prompt_whatever_its_status(self):
        # A status with the reload or deep-sleep bits set is still just an
        # exit status: the board enters the prompt and does not run code.py
        # again.
        for arg, printed in ((b'', b''), (b'3', b''), (b'0x803', b''), (b'0x400', b''),
                             (b'"bye"', b'bye\r\n')):
            with self.subTest(arg=arg):
                run = program(self, b'import sys\nprint("before")\nsys.exit(%s)\nprint("after")\n' % arg).run(
                    [(2000, 'quit')])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertTrue(run.console.startswith(HEADER + b'before\r\n' + printed + DONE), run.console)
                rest = run.console[len(HEADER + b'before\r\n' + printed + DONE):]
                self.assertRegex(rest, b'^' + BANNER.pattern + b'$')
                self.assertEqual(run.blinks(GREEN) + run.blinks(RED), [])

    def test_uncaught_exception_prints_its_traceback_and_blinks_red_twice(self):
        run = program(self, b'def f():\n    return 1/0\nprint("go")\nf()\n').run([(3000, 'quit')])
        self.assertEqual(run.console,
                         HEADER + b'go\r\nTraceback (most recent call last):\r\n'
                         b'  File "code.py", line 4, in <module>\r\n'
                         b'  File "code.py", line 2, in f\r\n'
                         b'ZeroDivisionError: division by zero\r\n' + DONE +
                         LINE_CLEAR + b'Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n'
                         b'\r\n' + WAIT)
        self.assertEqual(len(run.blinks(RED)), 2)
        self.assertEqual(run.blinks(GREEN), [])

    def test_ctrl_c_stops_a_tight_loop_with_a_keyboard_interrupt(self):
        run = program(self, b'print("spin")\nwhile True:\n    pass\n').run(
            [(1500, 'bytes', b'\x03'), (3000, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'spin\r\nTraceback (most recent call last):\r\n'
            b'  File "code.py", line 3, in <module>\r\n'
            b'KeyboardInterrupt: \r\n' + DONE), run.console)
        self.assertIn(WAIT, run.console)
        red = run.blinks(RED)
        self.assertEqual(len(red), 2)
        self.assertGreater(red[0][0], 1500)

    def test_saving_code_py_stops_the_running_program_and_runs_the_new_one(self):
        image = program(self, b'print("old")\nwhile True:\n    pass\n')
        new = os.path.join(image.folder, 'new.py')
        with open(new, 'wb') as f:
            f.write(b'print("new")\n')
        run = image.run([(2000, 'host-copy', '"%s" "/code.py"' % new), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertTrue(run.console.startswith(
            HEADER + b'old\r\n\r\nCode stopped by auto-reload. Reloading soon.\r\n'
            b'soft reboot\r\n' + HEADER + b'new\r\n' + DONE), run.console)
        self.assertNotIn(b'Traceback', run.console)
        [copied] = [t for t, event, _ in run.events if event == 'usb-drive-copied']
        restart = [on for on, _ in run.blinks(GREEN) if on > copied]
        # The new program runs 750 ms after the write and finishes at once.
        self.assertGreater(restart[0] - copied, 750)
        self.assertLess(restart[0] - copied, 760)


class ConsoleStreams(unittest.TestCase):
    def test_stdout_stdin_and_their_errors(self):
        code = (b'import sys\n'
                b'print(sys.stdin, sys.stdout, sys.stderr)\n'
                b'print(sys.stdout.write("a\\nb\\r\\n"))\n'
                b'print(sys.stderr.write(b"e\\n"))\n'
                b'print(repr(sys.stdin.read(3)))\n'
                b'print(repr(sys.stdin.readline()))\n'
                b'for call in (lambda: sys.stdin.write("x"), lambda: sys.stdout.read(1)):\n'
                b'    try:\n'
                b'        call()\n'
                b'    except OSError as e:\n'
                b'        print(e.args[0])\n'
                b'with sys.stdout as f:\n'
                b'    print(f is sys.stdout, f.close() is f)\n'
                b'print("to", "err", sep="\\n", file=sys.stderr)\n'
                b'try:\n'
                b'    print("x", file=sys.stdin)\n'
                b'except OSError as e:\n'
                b'    print(e.args[0])\n')
        run = program(self, code).run([(1000, 'bytes', b'x\ryline\r'), (2000, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'<io.TextIOWrapper 0> <io.TextIOWrapper 1> <io.TextIOWrapper 2>\r\n'
            b'a\r\nb\r\n5\r\ne\r\n2\r\n'
            b"'x\\ny'\r\n'line\\n'\r\n1\r\n1\r\nTrue True\r\n"
            b'to\r\nerr\r\n1\r\n' + DONE), run.console)


class Imports(unittest.TestCase):
    def test_modules_and_packages_from_lib(self):
        run = program(self,
                      b'import mod\nfrom pkg import sub\nimport pkg.sub as again\n'
                      b'print(mod.NAME, sub.twice(21), again is sub, mod.__file__)\n'
                      b'import missing\n',
                      **{'/lib/mod.py': b'NAME = "mod"\n',
                         '/lib/pkg/__init__.py': b'print("pkg init")\n',
                         '/lib/pkg/sub.py': b'from . import helper\ndef twice(x):\n    return helper.K * x\n',
                         '/lib/pkg/helper.py': b'K = 2\n'}).run([(2000, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'pkg init\r\nmod 42 True /lib/mod.py\r\n'
            b'Traceback (most recent call last):\r\n'
            b'  File "code.py", line 5, in <module>\r\n'
            b"ImportError: no module named 'missing'\r\n" + DONE), run.console)

    def test_a_compiled_module_on_the_drive(self):
        folder = tempfile.mkdtemp(prefix='korvane-gkc-')
        self.addCleanup(shutil.rmtree, folder)
        source = os.path.join(folder, 'fast.py')
        with open(source, 'wb') as f:
            f.write(b'def area(r):\n    return 3 * r * r\nprint("loaded", __name__)\n')
        subprocess.run([GKC, source], check=True)
        with open(os.path.join(folder, 'fast.gkc'), 'rb') as f:
            compiled = f.read()
        run = program(self, b'import fast, broken\nprint(fast.area(2))\n',
                      **{'/lib/fast.gkc': compiled, '/broken.gkc': compiled[:6]}).run([(2000, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'loaded fast\r\nTraceback (most recent call last):\r\n'
            b'  File "code.py", line 1, in <module>\r\n'
            b'ValueError: incompatible .gkc file\r\n' + DONE), run.console)

    def test_a_compiled_module_names_its_own_file_not_the_computers_path(self):
        folder = tempfile.mkdtemp(prefix='korvane-gkc-')
        self.addCleanup(shutil.rmtree, folder)
        source = os.path.join(folder, 'fast.py')  # an absolute path
        with open(source, 'wb') as f:
            f.write(b'def fail():\n    raise ValueError("from fast")\n')
        subprocess.run([GKC, source], check=True)
        with open(os.path.join(folder, 'fast.gkc'), 'rb') as f:
            compiled = f.read()
        self.assertNotIn(folder.encode(), compiled)
        run = program(self, b'import fast\nfast.fail()\n', **{'/lib/fast.gkc': compiled}).run([(2000, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'Traceback (most recent call last):\r\n'
            b'  File "code.py", line 2, in <module>\r\n'
            b'  File "fast.py", line 2, in fail\r\n'
            b'ValueError: from fast\r\n' + DONE), run.console)


if __name__ == '__main__':
    unittest.main()


class SafeModePrograms(unittest.TestCase):
    """In safe mode code.py never runs; safemode.py runs for every reason but
    the user's reset, and an uncaught exception in it changes the reason."""

    def test_safemode_py_runs_for_a_recorded_reason_and_code_py_does_not(self):
        files = {'/safemode.py': b'raise ValueError("boom")\n'}
        cases = [(13, b'Error in safemode.py.'),  # ran and raised
                 (17, b'You pressed the reset button during boot.')]  # not run for the user's reset
        for reason, explanation in cases:
            with self.subTest(reason=reason):
                run = Program(self, dict({'/code.py': b'print("user code")\n'}, **files)).run(
                    [(1500, 'safe-mode', reason), (4000, 'quit')])
                self.assertEqual(run.status, 0, run.stderr)
                first, _, after_reset = run.console.partition(WAIT)
                self.assertIn(b'user code', first)
                self.assertNotIn(b'user code', after_reset)
                self.assertIn(b'Running in safe mode! Not running saved code.\r\n', after_reset)
                self.assertIn(b'\r\nYou are in safe mode because:\r\n' + explanation + b'\r\n', after_reset)
