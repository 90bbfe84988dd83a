"""The internal drive on the simulated board: the first boot creates it (as
fsck.fat and mtools see it), later boots keep it, /boot_out.txt is rewritten
only when what boot wrote differs, a flash write failure gives its safe mode,
and power cuts while the drive is written leave it mountable and whole."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import Board, CONSOLE_START_MS, LINE_CLEAR, prepared_drive

DRIVE_OFFSET = 0x2E0000          # the drive's place in the flash image
DRIVE_SIZE = 128 * 1024
GREEN = 0x003000
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1')

BOOT_OUT = re.compile(rb'Tillwick Korvane \S+ on \S+; MAX32690 EvKit with max32690\r\n'
                      rb'Board ID:max32690evkit\r\n'
                      rb'UID:[0-9A-F]{24}\r\n\Z')
FLASH_FAILED_WAIT = (
    LINE_CLEAR + b'Auto-reload is off.\r\n'
    b'Running in safe mode! Not running saved code.\r\n'
    b'\r\nYou are in safe mode because:\r\n'
    b'Korvane core code crashed hard. Whoops!\r\nFailed to write internal flash.'
    b'\r\nPlease file an issue with your program at https://korvane.invalid/issues.'
    b'\r\nPress reset to exit safe mode.\r\n'
    b'\r\n'
    b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n')


class Image:
    """A flash image file in a folder of its own, and the drive inside it."""

    def __init__(self, test, source=None):
        self.folder = tempfile.mkdtemp(prefix='korvane-drive-test-')
        test.addCleanup(shutil.rmtree, self.folder)
        self.path = os.path.join(self.folder, 'flash.img')
        if source:
            shutil.copyfile(source, self.path)

    def drive(self):
        with open(self.path, 'rb') as f:
            f.seek(DRIVE_OFFSET)
            return f.read(DRIVE_SIZE)

    def mtools(self, *command, check=True):
        target = '%s@@%d' % (self.path, DRIVE_OFFSET)
        args = [command[0], '-i', target] + list(command[1:])
        proc = subprocess.run(args, capture_output=True, env=ENV)
        if check and proc.returncode != 0:
            raise AssertionError('%s: %s' % (' '.join(args), proc.stderr.decode()))
        return proc.stdout

    def fsck(self):
        volume = os.path.join(self.folder, 'volume.img')
        with open(volume, 'wb') as f:
            f.write(self.drive())
        proc = subprocess.run(['fsck.fat', '-n', volume], capture_output=True, text=True)
        return proc.returncode, proc.stdout + proc.stderr

    def boot(self, timeline, **options):
        return Board(flash=self.path).run(timeline, **options)


def green_start(run):
    """When the program's green blink starts, less the console's opening."""
    return run.blinks(GREEN)[0][0] - CONSOLE_START_MS


class FirstBoot(unittest.TestCase):
    def test_an_erased_flash_gets_the_drive(self):
        image = Image(self)
        run = image.boot([(3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        # The created code.py runs on the first boot.
        self.assertTrue(run.console.startswith(b'\x1b[2K\x1b[0Gcode.py output:\r\nHello World!\r\n\r\nCode done running.\r\n'),
                        run.console)
        status, report = image.fsck()
        self.assertEqual(status, 0, report)
        listing = image.mtools('mdir', '-a', '::').decode()
        self.assertIn('Volume in drive : is KORVANE', listing)
        tree = sorted(image.mtools('mdir', '-a', '-b', '-/', '::').decode().split())
        self.assertEqual(tree, ['::/.Trash-1000', '::/.Trashes', '::/.fseventsd/', '::/.fseventsd/no_log',
                                '::/.metadata_never_index', '::/boot_out.txt', '::/code.py', '::/lib/',
                                '::/settings.toml'])
        self.assertEqual(image.mtools('mtype', '::/code.py'), b'print("Hello World!")\n')
        self.assertEqual(image.mtools('mtype', '::/settings.toml'), b'')
        self.assertRegex(image.mtools('mtype', '::/boot_out.txt'), BOOT_OUT)
        # Writing /boot_out.txt took its second: the program ran at about 2 s.
        self.assertAlmostEqual(green_start(run), 2000, delta=50)

    def test_later_boots_keep_the_drive_and_write_nothing(self):
        image = Image(self, prepared_drive())
        with open(os.path.join(image.folder, 'mine.txt'), 'wb') as f:
            f.write(b'my own file\n')
        image.mtools('mcopy', os.path.join(image.folder, 'mine.txt'), '::/mine.txt')
        before = image.drive()
        run = image.boot([(200, 'reset'), (1500, 'power-cycle'), (4000, 'quit')])
        self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'reset-pin', 'power-on'])
        self.assertEqual(image.drive(), before)
        self.assertEqual(image.mtools('mtype', '::/mine.txt'), b'my own file\n')
        # No rewrite, so no second spent on it: the program runs after the window.
        self.assertAlmostEqual(green_start(run) - 1500, 1000, delta=50)


class BootOut(unittest.TestCase):
    def test_a_file_that_differs_is_rewritten(self):
        expected = Image(self, prepared_drive()).mtools('mtype', '::/boot_out.txt')
        changed_char = bytearray(expected)
        changed_char[3] ^= 1
        cases = [('one character changed', bytes(changed_char)),
                 ('longer', expected + b'x'),
                 ('shorter', expected[:-1]),
                 ('empty', b''),
                 ('missing', None)]
        for what, content in cases:
            with self.subTest(what):
                image = Image(self, prepared_drive())
                image.mtools('mdel', '::/boot_out.txt')
                if content is not None:
                    source = os.path.join(image.folder, 'boot_out.txt')
                    with open(source, 'wb') as f:
                        f.write(content)
                    image.mtools('mcopy', source, '::/boot_out.txt')
                run = image.boot([(3000, 'quit')])
                self.assertEqual(image.mtools('mtype', '::/boot_out.txt'), expected)
                self.assertAlmostEqual(green_start(run), 2000, delta=50)
                status, report = image.fsck()
                self.assertEqual(status, 0, report)


class FlashFailure(unittest.TestCase):
    def test_a_failed_write_resets_into_safe_mode_and_says_why(self):
        for step in ('erase 1', 'write 1', 'erase 2', 'write 3'):
            with self.subTest(step):
                image = Image(self, prepared_drive())
                image.mtools('mdel', '::/boot_out.txt')
                run = image.boot([(0, 'flash-fail', step), (4000, 'quit')])
                self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'software'])
                self.assertEqual(run.console, FLASH_FAILED_WAIT)
                # The drive still mounts: the failure left every page whole.
                self.assertIn(b'code.py', image.mtools('mdir', '-b', '::'))


class PowerCut(unittest.TestCase):
    def check_whole(self, image, run, also_allowed=()):
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([kind for _, kind in run.boots()][:2], ['power-on', 'power-on'])
        self.assertNotIn(b'safe mode', run.console)
        status, report = image.fsck()
        problems = [line for line in report.splitlines()
                    if line and not line.startswith((' ', 'fsck.fat', 'Leaving'))
                    and ' files, ' not in line
                    and line not in ('FATs differ but appear to be intact.', '/BOOT_OUT.TXT')
                    and not line.startswith('Reclaimed ')
                    and not line.startswith(also_allowed)]
        self.assertEqual(problems, [], report)

    def test_a_cut_while_the_first_boot_creates_the_drive(self):
        # A cut during the format leaves no boot sector, and the next boot
        # formats again; a cut after it leaves a drive that mounts, on which
        # the label and the files made after the format may be missing or
        # empty (nothing of the user's is there yet).
        for cut in (600, 5000, 40000, 200000):
            with self.subTest(cut=cut):
                image = Image(self)
                run = image.boot([(0, 'power-cut', cut), (6000, 'quit')])
                # Setting the label writes the root directory's label entry
                # and then the boot sector's copy; a cut between the two
                # leaves them apart.
                self.check_whole(image, run, also_allowed=('There is no label in boot sector',))
                self.assertIn(image.mtools('mtype', '::/code.py', check=False), (b'print("Hello World!")\n', b''))

    def test_a_cut_while_boot_out_is_rewritten_keeps_the_other_files(self):
        for cut in (1, 9000, 20000, 34000, 50000, 70000):
            with self.subTest(cut=cut):
                image = Image(self, prepared_drive())
                image.mtools('mdel', '::/boot_out.txt')
                run = image.boot([(0, 'power-cut', cut), (6000, 'quit')])
                self.check_whole(image, run)
                self.assertEqual(image.mtools('mtype', '::/code.py'), b'print("Hello World!")\n')
                self.assertRegex(image.mtools('mtype', '::/boot_out.txt'), BOOT_OUT)


if __name__ == '__main__':
    unittest.main()
