"""The README's first steps, as written there, on the simulated board with
sim/parts.txt and a drive folder, in virtual time: the timeline does what the
reader does (Ctrl-] 2 is a press of BUTTON, saving from the editor is the
computer copying the file onto the drive, Ctrl-] r a reset, Ctrl-] s a read
of the drive into an image, and a part command changes the sensor's
temperature)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import Board
from test_drive import Image, ENV

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
PARTS = os.path.join(REPO, 'sim', 'parts.txt')


def readme_programs():
    """The README's first-steps programs by their first line's title
    ("code.py: blink ..." and so on)."""
    with open(os.path.join(REPO, 'README.md')) as f:
        text = f.read()
    section = text[text.index('\n## First steps'):]
    section = section[:section.index('\n## ', 1)]
    programs = {}
    for block in re.findall(r'(?:^    .*\n|^\n)+', section, re.M):
        lines = [line[4:] for line in block.split('\n') if line.startswith('    ')]
        if lines and re.match(r'# \w+\.py: ', lines[0]):
            programs[lines[0][2:]] = '\n'.join(lines) + '\n'
    return programs


class FirstSteps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.programs = readme_programs()

    def program(self, title_start):
        found = [text for title, text in self.programs.items() if title.startswith(title_start)]
        self.assertEqual(len(found), 1, sorted(self.programs))
        return found[0]

    def board(self, files):
        folder = tempfile.mkdtemp(prefix='korvane-first-')
        self.addCleanup(shutil.rmtree, folder)
        drive = os.path.join(folder, 'drive')
        os.mkdir(drive)
        for name, text in files.items():
            with open(os.path.join(drive, name), 'w') as f:
                f.write(text)
        image = Image(self)  # an erased flash, as on a first start
        return folder, Board(flash=image.path, extra_args=['--drive-folder', drive, '--parts', PARTS])

    def test_blink_the_led(self):
        _, board = self.board({'code.py': self.program('code.py: blink')})
        run = board.run([(6000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        changes = run.part_changes('LED0')
        self.assertGreater(len(changes), 8, changes)
        self.assertEqual({value for _, value in changes}, {'on', 'off'})
        self.assertEqual({round(b[0] - a[0]) for a, b in zip(changes, changes[1:])}, {250})

    def test_read_a_button_after_saving_it_over_the_blinking_program(self):
        folder, board = self.board({'code.py': self.program('code.py: blink')})
        button = os.path.join(folder, 'button.py')
        with open(button, 'w') as f:
            f.write(self.program('code.py: light LAMP'))
        run = board.run([(4000, 'host-copy', '"%s" "/code.py"' % button),
                         (6000, 'press', 'BUTTON'), (6500, 'release', 'BUTTON'), (7000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'Code stopped by auto-reload. Reloading soon.\r\n', run.console)
        self.assertTrue(run.console.endswith(b'pressed\r\nreleased\r\n'), run.console[-300:])
        self.assertEqual([value for _, value in run.part_changes('LAMP')], ['on', 'off'])
        self.assertEqual([value for _, value in run.pin_changes('P0_5')][-2:], [0, 1])

    def test_print_a_sensor_value(self):
        _, board = self.board({'code.py': self.program('code.py: print TEMP')})
        run = board.run([(4000, 'part', 'TEMP temperature=-2.5'), (6000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        printed = re.findall(rb'(-?\d+\.\d\d) C\r\n', run.console)
        self.assertGreaterEqual(printed.count(b'21.50'), 2, run.console[-300:])
        self.assertEqual(printed[printed.index(b'-2.50'):], [b'-2.50', b'-2.50'])
        self.assertIn('i2c0 0x48 w 00', [detail for _, event, detail in run.events if event == 'i2c'])

    def test_copy_a_log_off_the_drive(self):
        folder, board = self.board({'code.py': self.program('code.py: blink'), 'boot.py': self.program('boot.py:')})
        copy = os.path.join(folder, 'drive-copy.img')
        run = board.run([(5000, 'reset'), (10000, 'reset'), (15000, 'host-save-drive', '"%s"' % copy),
                         (16000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'reset-pin', 'reset-pin'])
        subprocess.run(['mcopy', '-i', copy + '@@512', '::/log.txt', folder], check=True, env=ENV)
        with open(os.path.join(folder, 'log.txt')) as f:
            self.assertEqual(f.read(), 'start 1\nstart 2\n')


if __name__ == '__main__':
    unittest.main()
