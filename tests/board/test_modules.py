"""The small library modules as a program on the board meets them: at-exit
handlers after code.py (also after an uncaught exception) and before the
prompt's reload, a warnings filter that lasts over later runs, getpass on
the console, and help("modules") naming every module the firmware has."""
import os
import re
import unittest

from test_code import DONE, HEADER, program

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
ENTER_REPL_MS = 1500


def module_table_names():
    """Every name of the core's tables of built-in modules."""
    with open(os.path.join(ROOT, 'py', 'objmodule.cpp')) as f:
        text = f.read()
    return sorted(set(re.findall(r'\{GK_ROM_QSTR\(GK_QSTR_(\w+)\), GK_ROM_PTR\(&', text)))


class AtExit(unittest.TestCase):
    def test_handlers_run_last_first_after_the_program_even_when_it_fails(self):
        code = (b'import atexit\n'
                b'def bye(who, mark="."):\n'
                b'    print("bye", who + mark)\n'
                b'atexit.register(bye, "first", mark="!")\n'
                b'atexit.register(bye, "second")\n'
                b'print("running")\n'
                b'1/0\n')
        run = program(self, code).run([(2000, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'running\r\nTraceback (most recent call last):\r\n'
            b'  File "code.py", line 7, in <module>\r\n'
            b'ZeroDivisionError: division by zero\r\n'
            b'bye second.\r\nbye first!\r\n' + DONE), run.console)

    def test_handlers_of_one_run_are_gone_in_the_next(self):
        # Ctrl-D at the wait prompt runs code.py again: its handler runs once
        # per run, the first run's registration does not carry over.
        code = b'import atexit\natexit.register(print, "handler")\nprint("run")\n'
        run = program(self, code).run([(1500, 'bytes', b'\x04'), (3000, 'quit')])
        self.assertEqual(run.console.count(b'run\r\nhandler\r\n' + DONE), 2, run.console)
        self.assertNotIn(b'handler\r\nhandler', run.console)

    def test_a_handler_registered_at_the_prompt_runs_when_it_reloads(self):
        run = program(self, b'pass\n').run([
            (ENTER_REPL_MS, 'bytes', b'x'), (1700, 'bytes', b'import atexit\r'),
            (1800, 'bytes', b'atexit.register(print, "from the prompt")\r'), (1900, 'bytes', b'\x04'),
            (3000, 'quit')])
        self.assertIn(b'>>> \r\nfrom the prompt\r\n', run.console)


class Warnings(unittest.TestCase):
    def test_the_filter_holds_in_later_runs_until_changed(self):
        code = (b'import warnings\n'
                b'try:\n'
                b'    warnings.warn("careful")\n'
                b'    print("warned")\n'
                b'except Warning as e:\n'
                b'    print("raised", e)\n'
                b'    warnings.simplefilter("always")\n'
                b'else:\n'
                b'    warnings.simplefilter("error")\n')
        run = program(self, code).run([(1500, 'bytes', b'\x04'), (3000, 'bytes', b'\x04'), (4500, 'quit')])
        outputs = [part.split(DONE)[0] for part in run.console.split(HEADER)[1:]]
        self.assertEqual(outputs, [b'Warning: careful\r\nwarned\r\n', b'raised careful\r\n',
                                   b'Warning: careful\r\nwarned\r\n'], run.console)


class GetPass(unittest.TestCase):
    def test_typed_text_is_not_echoed_and_backspace_takes_a_whole_character(self):
        code = ('import getpass, sys\n'
                'print(repr(getpass.getpass()))\n'
                'print(repr(getpass.getpass("PIN: ", sys.stdout)))\n'
                'print(repr(getpass.getpass(prompt="é? ")))\n'
                'try:\n'
                '    getpass.getpass()\n'
                'except EOFError:\n'
                '    print("EOFError")\n').encode()
        run = program(self, code).run([
            (1000, 'bytes', b'ax\x08b\r'),
            (1100, 'bytes', b'\x01\x1b12\x04\r'),       # control bytes and Ctrl-D after text: dropped
            (1200, 'bytes', 'é\x7fü\x7f\x7f\x7fok\r'.encode()),  # more backspaces than characters
            (1300, 'bytes', b'\x04'),                    # Ctrl-D with nothing typed
            (2500, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b"Password: \r\n'ab'\r\nPIN: \r\n'12'\r\n" + 'é? '.encode() +
            b"\r\n'ok'\r\nPassword: EOFError\r\n" + DONE), run.console)

    def test_ctrl_c_interrupts_it(self):
        run = program(self, b'import getpass\ngetpass.getpass()\n').run([
            (1000, 'bytes', b'abc\x03'), (2500, 'quit')])
        self.assertTrue(run.console.startswith(
            HEADER + b'Password: Traceback (most recent call last):\r\n'
            b'  File "code.py", line 2, in <module>\r\n'), run.console)
        self.assertIn(b'KeyboardInterrupt', run.console)


class HelpModules(unittest.TestCase):
    # The modules of the firmware's library that this work added or
    # that were there before it; others join the listing as they are built,
    # and the test below follows them without change.
    EXPECTED = ['__future__', '__main__', 'atexit', 'builtins', 'codeop', 'collections', 'errno', 'gc',
                'getpass', 'gorsk', 'locale', 'math', 'os', 'rainbowio', 'random', 'rtc', 'supervisor', 'sys',
                'time', 'traceback', 'warnings']

    def test_the_listing_is_exactly_the_modules_that_import(self):
        names = module_table_names()
        code = ('help("modules")\n'
                'found = []\n'
                'for name in %r:\n'
                '    try:\n'
                '        __import__(name)\n'
                '        found.append(name)\n'
                '    except ImportError:\n'
                '        pass\n'
                'print("IMPORTED", " ".join(found))\n' % (names,)).encode()
        run = program(self, code).run([(2500, 'quit')])
        output = run.console.split(HEADER)[1].split(DONE)[0].decode()
        listing, _, imported = output.partition('Plus any modules on the filesystem\r\n')
        listed = sorted(listing.split())
        self.assertEqual(listed, imported.split()[1:], output)
        for name in self.EXPECTED:
            self.assertIn(name, listed)


if __name__ == '__main__':
    unittest.main()
