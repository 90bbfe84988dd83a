"""The run loop on a board with no program: boot output, the wait prompt,
Ctrl-D and the REPL stage, the blink patterns, and safe mode across resets.
The console is the board's USB serial port, opened by the simulated computer."""
import re
import unittest

from board import Board, CONSOLE_START_MS, LINE_CLEAR, SANITIZED

GREEN, YELLOW, WHITE = 0x003000, 0x303000, 0x303030

WAIT_PROMPT = (LINE_CLEAR +
               b'Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n'
               b'\r\n'
               b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n')
# The prepared drive holds the code.py a first boot creates.
PROGRAM_OUTPUT = LINE_CLEAR + b'code.py output:\r\nHello World!\r\n'
FIRST_PASS = PROGRAM_OUTPUT + b'\r\nCode done running.\r\n' + WAIT_PROMPT
# The prompt's banner: the identification line, then the first prompt.
REPL_STAGE = rb'\r\nTillwick Korvane \S+ on \S+; MAX32690 EvKit with max32690\r\n>>> '


def safe_mode_wait(explanation):
    return (LINE_CLEAR + b'Auto-reload is off.\r\n'
            b'Running in safe mode! Not running saved code.\r\n'
            b'\r\nYou are in safe mode because:\r\n' + explanation +
            b'\r\nPress reset to exit safe mode.\r\n'
            b'\r\n'
            b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n')


def crash(text):
    return (b'Korvane core code crashed hard. Whoops!\r\n' + text +
            b'\r\nPlease file an issue with your program at https://korvane.invalid/issues.')


def assert_near(test, actual, expected, tolerance=3.0):
    test.assertLessEqual(abs(actual - expected), tolerance, '%s ms, expected %s' % (actual, expected))


class FirstBoot(unittest.TestCase):
    def test_console_bytes_up_to_the_wait_prompt(self):
        run = Board().run([(1500, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.console, FIRST_PASS)
        self.assertEqual(run.boots(), [(0, 'power-on')])

    def test_safe_mode_window_blinks_yellow_then_green_result(self):
        run = Board().run([(7000, 'quit')])
        window = run.blinks(YELLOW)
        self.assertEqual(len(window), 4)
        for i, (on, off) in enumerate(window):
            assert_near(self, on, 250 * i)
            assert_near(self, off, 250 * i + 125)
        # One green blink of 100 ms after the program, repeated 400 + 5000 ms later.
        done = run.blinks(GREEN)
        self.assertEqual(len(done), 2)
        for (on, off), start in zip(done, (1000 + CONSOLE_START_MS, 6400 + CONSOLE_START_MS)):
            assert_near(self, on, start)
            assert_near(self, off - on, 100)
        self.assertEqual(run.led_changes()[-1][1], 0)


class WaitLoop(unittest.TestCase):
    def test_ctrl_d_soft_reboots_into_a_new_pass(self):
        run = Board().run([(1500, 'bytes', b'\x04'), (2500, 'quit')])
        self.assertEqual(run.console, FIRST_PASS + b'soft reboot\r\n' + FIRST_PASS)
        starts = [on for on, _ in run.blinks(GREEN)]
        self.assertEqual(len(starts), 2)
        assert_near(self, starts[1], 1500)

    def test_any_key_enters_the_repl_stage_and_ctrl_d_leaves_it(self):
        run = Board().run([(1500, 'bytes', b'x'), (1800, 'bytes', b'\x04'), (2500, 'quit')])
        self.assertRegex(run.console, b'^' + re.escape(FIRST_PASS) + REPL_STAGE +
                         re.escape(b'\r\nsoft reboot\r\n' + FIRST_PASS) + b'$')
        # The REPL start shows white; the key itself is consumed by the wait.
        self.assertEqual([c for t, c in run.led_changes() if c == WHITE], [WHITE, WHITE])

    def test_a_key_typed_during_boot_waits_and_acts_before_the_prompt(self):
        # The byte stays queued until the console opens; the wait reads it
        # before it would print the prompt.
        run = Board().run([(200, 'bytes', b'\x04'), (1500, 'quit')])
        self.assertEqual(run.console, PROGRAM_OUTPUT + b'\r\nCode done running.\r\nsoft reboot\r\n' + FIRST_PASS)


class SafeMode(unittest.TestCase):
    def test_reset_reasons_survive_a_reset(self):
        cases = [
            ('safe-mode', 4, crash(b'Hard fault: memory access or instruction error.')),
            ('safe-mode', 13, b'Stack overflow. Increase stack size.'),
            ('safe-mode', 99, crash(b'Unknown reason.')),
            ('fault', 'ill', crash(b'Hard fault: memory access or instruction error.')),
        ]
        if not SANITIZED:  # the sanitizer build leaves these signals to the sanitizer
            cases += [('fault', 'segv', crash(b'Hard fault: memory access or instruction error.')),
                      ('fault', 'stack', crash(b'Hard fault: memory access or instruction error.')),
                      ('fault', 'fpe', crash(b'Hard fault: memory access or instruction error.'))]
        for kind, argument, explanation in cases:
            with self.subTest(kind=kind, argument=argument):
                run = Board().run([(1500, kind, argument), (4000, 'quit')])
                self.assertEqual(run.console, FIRST_PASS + safe_mode_wait(explanation))
                self.assertEqual(run.boots(), [(0, 'power-on'), (1500, 'software')])
                # No window after a recorded reason; yellow three times. The
                # pattern starts before the wait prints, so the first write's
                # settling time shortens the first blink.
                blinks = run.blinks(YELLOW, start_ms=1500)
                self.assertEqual(len(blinks), 3)
                for i, (on, off) in enumerate(blinks):
                    assert_near(self, on, 1500 + 400 * i + (CONSOLE_START_MS if i == 0 else 0))
                    assert_near(self, off, 1500 + 400 * i + 100)

    def test_power_cycle_clears_the_saved_word(self):
        run = Board().run([(1500, 'safe-mode', 13), (3000, 'power-cycle'), (5000, 'quit')])
        self.assertEqual(run.console, FIRST_PASS + safe_mode_wait(b'Stack overflow. Increase stack size.') +
                         FIRST_PASS)
        self.assertEqual([b for _, b in run.boots()], ['power-on', 'software', 'power-on'])
        self.assertEqual(len(run.blinks(YELLOW, start_ms=3000, end_ms=4000)), 4)  # the window again

    def test_reset_during_the_window_boots_into_user_safe_mode(self):
        cases = [(500, safe_mode_wait(b'You pressed the reset button during boot.')), (1500, FIRST_PASS)]
        for when, after in cases:
            with self.subTest(reset_at=when):
                run = Board().run([(when, 'reset'), (when + 3000, 'quit')])
                before = b'' if when < 1000 else FIRST_PASS
                self.assertEqual(run.console, before + after)

    def test_a_reset_clears_a_consumed_reason(self):
        run = Board().run([(1500, 'safe-mode', 13), (3000, 'reset'), (5000, 'quit')])
        self.assertEqual(run.console, FIRST_PASS + safe_mode_wait(b'Stack overflow. Increase stack size.') +
                         FIRST_PASS)

    def test_a_crash_in_crash_safe_mode_halts(self):
        run = Board().run([(1500, 'safe-mode', 4), (2500, 'safe-mode', 4), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([e for _, e, _ in run.events if e in ('boot', 'halt')], ['boot', 'boot', 'halt'])
        self.assertIn(b'halted', run.stderr)

    def test_nothing_left_to_happen_ends_the_simulator(self):
        run = Board().run([(1500, 'bytes', b'x')])  # the REPL stage waits for input for ever
        self.assertEqual(run.status, 3)
        self.assertRegex(run.console, b'^' + re.escape(FIRST_PASS) + REPL_STAGE + b'$')


if __name__ == '__main__':
    unittest.main()
