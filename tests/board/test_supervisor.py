"""The supervisor module from programs on the drive (next-code requests,
runtime, tick time, the previous traceback, the USB identification), the
status bar's terminal titles, the status LED's colours, and the console's
connection as the computer's terminal opens and closes it."""
import os
import re
import unittest

from board import Board, LINE_CLEAR
from test_code import DONE, HEADER, WAIT, program

GREEN, RED, WHITE = 0x003000, 0x300000, 0x303030
SNAKE = '\U0001F40D'.encode()
VERSION = b'0.1.0'  # the build's default firmware version
WAIT_PROMPT = (LINE_CLEAR + b'Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n'
               b'\r\n' + WAIT)
OTHER = b'import supervisor\nprint("other", supervisor.runtime.run_reason)\n'
FAILING = b'print("other")\n1/0\n'


def programs_run(run):
    """The files the board ran, in order."""
    return [name.decode() for name in re.findall(rb'\x1b\[2K\x1b\[0G(\S+) output:\r\n', run.console)]


def statuses(run):
    """The status part of every title, checking each title's form."""
    out = []
    for title in run.titles():
        if title == b'':
            out.append('')  # the title cleared
            continue
        match = re.fullmatch(re.escape(SNAKE) + rb'(.*) \| ' + re.escape(VERSION), title, re.S)
        assert match, title
        out.append(match.group(1).decode())
    return out


def ctrl_d_at(*times):
    return [(t, 'bytes', b'\x04') for t in times]


def host_write(image, ms):
    """The computer saves a small file onto the drive at `ms`."""
    local = os.path.join(image.folder, 'note.txt')
    with open(local, 'wb') as f:
        f.write(b'note\n')
    return (ms, 'host-copy', '"%s" "/note.txt"' % local)


class NextCodeFile(unittest.TestCase):
    # Each case: what code.py asks for, the files, the timeline after boot,
    # and the programs run in order.
    def test_one_shot_sticky_and_reload_options(self):
        cases = [
            ('used once', b'supervisor.set_next_code_file("other.py")', OTHER,
             ctrl_d_at(1500, 2500), ['code.py', 'other.py', 'code.py']),
            ('sticky on success', b'supervisor.set_next_code_file("other.py", sticky_on_success=True)', OTHER,
             ctrl_d_at(1500, 2500, 3500), ['code.py', 'other.py', 'other.py', 'other.py']),
            ('sticky on success ends with an error', b'supervisor.set_next_code_file("other.py", sticky_on_success=True)',
             FAILING, ctrl_d_at(1500, 2500), ['code.py', 'other.py', 'code.py']),
            ('sticky on error', b'supervisor.set_next_code_file("other.py", sticky_on_error=True)', FAILING,
             ctrl_d_at(1500, 2500), ['code.py', 'other.py', 'other.py']),
            # The reload option applies to the run that uses the request: the
            # program after it follows at once, without the wait.
            ('reload on success', b'supervisor.set_next_code_file("other.py", reload_on_success=True)', OTHER,
             ctrl_d_at(1500), ['code.py', 'other.py', 'code.py']),
            ('reload on error', b'supervisor.set_next_code_file("other.py", reload_on_error=True)', FAILING,
             ctrl_d_at(1500), ['code.py', 'other.py', 'code.py']),
            ('None clears', b'supervisor.set_next_code_file("other.py")\nsupervisor.set_next_code_file(None)', OTHER,
             ctrl_d_at(1500), ['code.py', 'code.py']),
            ('options without a name keep the default list',
             b'supervisor.set_next_code_file(None, sticky_on_success=True)', OTHER,
             ctrl_d_at(1500), ['code.py', 'code.py']),
        ]
        for name, request, other, timeline, expected in cases:
            with self.subTest(name):
                code = b'import supervisor\nif supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n    ' + \
                    request.replace(b'\n', b'\n    ') + b'\n'
                run = program(self, code, **{'/other.py': other}).run(
                    timeline + [(timeline[-1][0] + 900, 'quit')])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(programs_run(run), expected)

    def test_sticky_on_reload_survives_an_auto_reload(self):
        code = (b'import supervisor\n'
                b'if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n'
                b'    supervisor.set_next_code_file("other.py", sticky_on_reload=True)\n')
        other = b'import supervisor\nprint(supervisor.runtime.run_reason)\nwhile True:\n    pass\n'
        image = program(self, code, **{'/other.py': other})
        run = image.run(ctrl_d_at(1500) + [host_write(image, 2000),
                                           (3500, 'bytes', b'\x03')] + ctrl_d_at(4500) + [(5000, 'quit')])
        # Kept through the auto-reload, dropped after the keyboard interrupt.
        self.assertEqual(programs_run(run), ['code.py', 'other.py', 'other.py', 'code.py'])
        self.assertEqual(re.findall(rb'RunReason\.(\w+)', run.console), [b'REPL_RELOAD', b'AUTO_RELOAD'])

    def test_working_directory_and_errors(self):
        code = (b'import supervisor\n'
                b'if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n'
                b'    for args in (("missing.py",), ("sub",), (3,), ("a\\x00b",), ("prog.py",),\n'
                b'                 ("prog.py", "/nope"), ("prog.py", 5), ("prog.py", "/sub/")):\n'
                b'        try:\n'
                b'            supervisor.set_next_code_file(args[0], working_directory=args[1] if args[1:] else None)\n'
                b'            print("ok", args)\n'
                b'        except Exception as e:\n'
                b'            print(type(e).__name__, e)\n')
        files = {'/sub/prog.py': b'import os\nprint(os.getcwd())\n'}
        run = program(self, code, **files).run(ctrl_d_at(1500) + [(2500, 'quit')])
        self.assertEqual(run.console.split(DONE)[0],
                         HEADER + b'ValueError File not found\r\n'  # missing
                         b'ValueError File not found\r\n'  # a directory is no program
                         b'TypeError filename must be of type str or None, not int\r\n'
                         b'ValueError Invalid filename\r\n'
                         b'ValueError File not found\r\n'  # not in the root
                         b'ValueError Invalid working_directory\r\n'
                         b'TypeError working_directory must be of type str or None, not int\r\n'
                         b"ok ('prog.py', '/sub/')\r\n")
        self.assertEqual(programs_run(run), ['code.py', 'prog.py'])
        self.assertIn(LINE_CLEAR + b'prog.py output:\r\n/sub\r\n', run.console)


class Runtime(unittest.TestCase):
    def test_properties_and_their_errors(self):
        code = (b'import supervisor\n'
                b'r = supervisor.runtime\n'
                b'print(r.run_reason, r.safe_mode_reason, r.serial_connected, r.usb_connected,\n'
                b'      r.serial_bytes_available, r.autoreload, r.ble_workflow, r.rgb_status_brightness, r.display)\n'
                b'for name, value in (("rgb_status_brightness", 256), ("rgb_status_brightness", -1),\n'
                b'                    ("ble_workflow", True), ("display", 1), ("usb_connected", False)):\n'
                b'    try:\n'
                b'        setattr(r, name, value)\n'
                b'    except Exception as e:\n'
                b'        print(type(e).__name__, e)\n'
                b'for f in (lambda: supervisor.reset_terminal(), lambda: supervisor.status_bar.display,\n'
                b'          lambda: setattr(supervisor.status_bar, "display", False)):\n'
                b'    try:\n'
                b'        f()\n'
                b'    except NotImplementedError as e:\n'
                b'        print("NotImplementedError")\n'
                b'print(supervisor.status_bar.console, hex(supervisor.ticks_ms() & ~0xffff))\n'
                b'r.autoreload = False\n')
        run = program(self, code).run([(1500, 'quit')])
        self.assertEqual(run.console,
                         HEADER + b'supervisor.RunReason.STARTUP supervisor.SafeModeReason.NONE True True 0 True '
                         b'False 255 None\r\n'
                         b'ValueError brightness must be 0-255\r\n'
                         b'ValueError brightness must be 0-255\r\n'
                         b'NotImplementedError \r\n'
                         b"AttributeError can't set attribute 'display'\r\n"
                         b"AttributeError can't set attribute 'usb_connected'\r\n"
                         b'NotImplementedError\r\nNotImplementedError\r\nNotImplementedError\r\n'
                         # the counter starts 65.536 s before it wraps
                         b'True 0x1fff0000\r\n' + DONE +
                         LINE_CLEAR + b'Auto-reload is off.\r\n\r\n' + WAIT)

    def test_reasons_and_the_previous_traceback_across_runs(self):
        code = (b'import supervisor\n'
                b'reason = supervisor.runtime.run_reason\n'
                b'print(reason, repr(supervisor.get_previous_traceback()))\n'
                b'if reason == supervisor.RunReason.STARTUP:\n'
                b'    1/0\n'
                b'if reason == supervisor.RunReason.REPL_RELOAD:\n'
                b'    supervisor.reload()\n')
        image = program(self, code)
        run = image.run(ctrl_d_at(1500) + [host_write(image, 2500),
                                           (4000, 'quit')])
        outputs = [part.split(b'\r\n')[0] for part in run.console.split(b'code.py output:\r\n')[1:]]
        self.assertEqual(outputs, [
            b'supervisor.RunReason.STARTUP None',
            b'supervisor.RunReason.REPL_RELOAD \'Traceback (most recent call last):\\r\\n  File "code.py", '
            b'line 5, in <module>\\r\\nZeroDivisionError: division by zero\\n\'',
            # supervisor.reload() restarts at once; a clean run leaves no traceback
            b'supervisor.RunReason.SUPERVISOR_RELOAD None',
            b'supervisor.RunReason.AUTO_RELOAD None',
        ])

    def test_safe_mode_reason_at_the_prompt(self):
        for number, reason in ((13, b'supervisor.SafeModeReason.STACK_OVERFLOW'), (6, b'None')):
            with self.subTest(number=number):
                run = Board().run([(100, 'safe-mode', str(number)), (2500, 'bytes', b'x'),
                                   (2700, 'bytes', b'import supervisor; print(supervisor.runtime.safe_mode_reason)\r'),
                                   (3000, 'quit')])
                self.assertTrue(run.console.endswith(b'\r\n' + reason + b'\r\n>>> '), run.console)

    def test_ticks_ms_wraps_65_s_after_start_up(self):
        code = (b'import supervisor\n'
                b't0 = supervisor.ticks_ms()\n'
                b'while supervisor.ticks_ms() >= t0:\n'
                b'    pass\n'
                b'print(hex(t0 & ~0xfff), supervisor.ticks_ms() < 50)\n')
        run = program(self, code).run([(67000, 'quit')], timeout=60)
        self.assertEqual(run.console.split(b'\r\n')[1], b'0x1fff0000 True')

    def test_usb_identification_from_boot_py_reaches_the_computer(self):
        boot = b'import supervisor\nsupervisor.set_usb_identification("Maker", b"Thing", 0x1234, pid=0x5678)\n'
        code = (b'import supervisor\n'
                b'for kw in ({"vid": 0x10000}, {"pid": -2}, {"manufacturer": "m" * 127}, {"product": 5}):\n'
                b'    try:\n'
                b'        supervisor.set_usb_identification(**kw)\n'
                b'    except Exception as e:\n'
                b'        print(type(e).__name__, e)\n')
        run = program(self, code, **{'/boot.py': boot}).run([(3000, 'quit')])
        self.assertEqual([d for _, e, d in run.events if e == 'usb-enumerated'],
                         ['1234:5678 interfaces 6 "Maker" "Thing"'])
        self.assertEqual(run.console.split(DONE)[0],
                         HEADER + b'ValueError vid must be -1-65535\r\n'
                         b'ValueError pid must be -1-65535\r\n'
                         b'ValueError manufacturer length must be 0-126\r\n'
                         b"TypeError object with buffer protocol required\r\n")


class StatusBar(unittest.TestCase):
    def test_titles_follow_the_program_and_the_prompt(self):
        run = program(self, b'def f():\n    return 1/0\nprint("go")\nf()\n').run(
            [(1500, 'bytes', b'x'), (2000, 'quit')])
        self.assertEqual(statuses(run), ['code.py', '2@code.py ZeroDivisionError', 'REPL'])
        # The exact sequence, with the version the banner names.
        self.assertIn(b'Tillwick Korvane ' + VERSION + b' on', run.console)
        self.assertIn(b'code.py output:\r\n\x1b]0;' + SNAKE + b'code.py | ' + VERSION + b'\x1b\\go\r\n', run.raw)

    def test_console_off_clears_the_title_once_and_stops_it(self):
        run = program(self, b'import supervisor\nsupervisor.status_bar.console = False\n'
                            b'supervisor.status_bar.console = False\nprint(supervisor.status_bar.console)\n').run(
            [(1500, 'bytes', b'x'), (2000, 'quit')])
        self.assertEqual(statuses(run), ['code.py', ''])
        self.assertEqual(run.raw.count(b'\x1b]0;'), 2)
        self.assertIn(b'False\r\n', run.console)

    def test_none_while_the_raw_prompt_runs(self):
        # The terminal reopening during the raw prompt owes an update, sent
        # once the friendly prompt is back.
        run = Board().run([(1500, 'bytes', b'x'), (1700, 'bytes', b'\x01'), (1800, 'host-console-close'),
                           (1900, 'host-console-open'), (2000, 'bytes', b'print(1)\x04'), (2200, 'bytes', b'\x02'),
                           (2500, 'quit')])
        raw_session = run.raw.split(b'raw REPL; CTRL-B to exit\r\n')[1].split(b'\r\nTillwick Korvane')[0]
        self.assertEqual(raw_session, b'>OK1\r\n\x04\x04>\r\n\x1b]0;' + SNAKE + b'REPL | ' + VERSION + b'\x1b\\')

    def test_control_bytes_in_names_do_not_reach_the_terminal(self):
        code = (b"E = type('E\\x1b]2;pwned\\x07', (Exception,), {})\n"
                b"exec(compile('raise E()', 'f\\x1b[31m\\x7f.py', 'exec'))\n")
        run = program(self, code).run([(1500, 'quit')])
        self.assertEqual(statuses(run), ['code.py', '1@f[31m.py E]2;pwned'])

    def test_the_running_name_outlives_the_request_it_came_from(self):
        # other.py replaces the request it runs from, then makes the status
        # bar read its name again.
        code = (b'import supervisor\n'
                b'if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n'
                b'    supervisor.set_next_code_file("other.py")\n')
        other = (b'import supervisor\n'
                 b'supervisor.set_next_code_file("code.py", sticky_on_success=True)\n'
                 b'supervisor.set_next_code_file(None)\n'
                 b'supervisor.status_bar.console = False\n'
                 b'supervisor.status_bar.console = True\n')
        run = program(self, code, **{'/other.py': other}).run(ctrl_d_at(1500) + [(2500, 'quit')])
        # Each change of the switch clears the title first.
        self.assertEqual(statuses(run), ['code.py', 'Done', 'other.py', '', '', 'other.py', 'Done'])


class StatusLed(unittest.TestCase):
    def test_colours_per_state_scaled_by_the_brightness(self):
        # Result blinks, the prompt's white, and each at brightness 100.
        for brightness, scale in ((255, 1.0), (100, 100 / 255)):
            with self.subTest(brightness=brightness):
                code = b'import supervisor\nsupervisor.runtime.rgb_status_brightness = %d\n' % brightness
                run = program(self, code + b'1/0\n').run([(1500, 'bytes', b'x'), (2000, 'quit')])
                colours = [c for t, c in run.led_changes() if t > 1000 and c]
                level = int(0x30 * scale)
                self.assertEqual(colours, [level << 16] * 2 + [level * 0x010101])
                ok = program(self, code).run([(1500, 'quit')])
                self.assertEqual([c for t, c in ok.led_changes() if t > 1000 and c], [level << 8])


class ConsoleConnection(unittest.TestCase):
    def test_a_terminal_that_opens_again_sees_the_prompt_again(self):
        run = Board().run([(1500, 'host-console-close'), (2000, 'host-console-open'), (2500, 'quit')])
        first = HEADER + b'Hello World!\r\n' + DONE + WAIT_PROMPT
        self.assertEqual(run.console, first + WAIT_PROMPT)
        self.assertEqual([d for _, e, d in run.events if e == 'usb-console'], ['open', 'closed', 'open'])
        # Opening the terminal also brings the title back.
        self.assertEqual(statuses(run), ['code.py', 'Done', 'Done'])

    def test_serial_connected_follows_the_terminal(self):
        code = (b'import supervisor\n'
                b'print("lost")\n'
                b'while not supervisor.runtime.serial_connected:\n'
                b'    pass\n'
                b'print("seen", supervisor.runtime.serial_connected)\n')
        run = program(self, code).run([(0, 'host-console-close'), (3000, 'host-console-open'), (3500, 'quit')])
        # Nothing is sent while no terminal has the port open.
        self.assertEqual(run.console, b'seen True\r\n' + DONE + WAIT_PROMPT)
        opened = [t for t, e, _ in run.events if e == 'usb-console']
        self.assertEqual(len(opened), 1)
        self.assertGreaterEqual(opened[0], 3000)


if __name__ == '__main__':
    unittest.main()
