"""Regular expressions on the simulated board: a match whose backtracking
explodes keeps serving the board's background work, so Ctrl-C from the
computer ends it with a KeyboardInterrupt and a write to the drive stops it
for an auto-reload."""
import os
import unittest

from test_code import DONE, HEADER, RED, program

# Some 2**39 ways to split the run of a's, none followed by a "b".
EXPLODING = b'import re\nprint("start")\nre.match("(a*)*b", "a" * 40)\nprint("after")\n'
# Virtual time only passes as the board polls, so the interrupt comes soon
# after code.py starts (at about 1.1 s) to keep the test short.
INTERRUPT_MS = 1150


class ExplodingMatch(unittest.TestCase):
    def test_ctrl_c_ends_it_with_a_keyboard_interrupt(self):
        run = program(self, EXPLODING).run([(INTERRUPT_MS, 'bytes', b'\x03'), (INTERRUPT_MS + 2000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertTrue(run.console.startswith(
            HEADER + b'start\r\nTraceback (most recent call last):\r\n'
            b'  File "code.py", line 3, in <module>\r\n'
            b'KeyboardInterrupt: \r\n' + DONE), run.console)
        # The program ends as the interrupt arrives.
        red = run.blinks(RED)
        self.assertTrue(INTERRUPT_MS <= red[0][0] < INTERRUPT_MS + 20, red)

    def test_a_write_to_the_drive_stops_it_for_an_auto_reload(self):
        image = program(self, EXPLODING)
        new = os.path.join(image.folder, 'new.py')
        with open(new, 'wb') as f:
            f.write(b'print("new")\n')
        run = image.run([(INTERRUPT_MS, 'host-copy', '"%s" "/code.py"' % new), (INTERRUPT_MS + 3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertTrue(run.console.startswith(
            HEADER + b'start\r\n\r\nCode stopped by auto-reload. Reloading soon.\r\n'
            b'soft reboot\r\n' + HEADER + b'new\r\n' + DONE), run.console)


if __name__ == '__main__':
    unittest.main()
