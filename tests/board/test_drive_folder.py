"""The drive folder (--drive-folder DIR): the simulated computer keeps the
drive a mirror of DIR over USB mass storage. Before the board's first run
the drive is brought to DIR's state (nothing written when nothing changed,
the program run once), deletions and renames follow (also those made while
the simulator was not running), files the board made stay, and in real time
changes follow while the board runs."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from board import SIM, Board, prepared_drive
from test_drive import Image

HEADER = b'code.py output:\r\n'


class Folder:
    """A folder of this computer and a drive (a copy of the prepared one)."""

    def __init__(self, test, files):
        self.image = Image(test, prepared_drive())
        self.path = tempfile.mkdtemp(prefix='korvane-folder-')
        test.addCleanup(shutil.rmtree, self.path)
        for name, content in files.items():
            self.put(name, content)

    def put(self, name, content):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(content)

    def run(self, until_ms=4000):
        return Board(flash=self.image.path, extra_args=['--drive-folder', self.path]).run([(until_ms, 'quit')])

    def tree(self):
        return sorted(self.image.mtools('mdir', '-a', '-b', '-/', '::').decode().split())

    def mirrored(self, run):
        return [int(detail) for _, event, detail in run.events if event == 'usb-drive-mirrored']


def blocks_differing(a, b):
    return sum(a[i:i + 512] != b[i:i + 512] for i in range(0, len(a), 512))


class AtStart(unittest.TestCase):
    def test_an_unchanged_folder_writes_nothing_and_the_program_runs_once(self):
        folder = Folder(self, {'code.py': b'print("Hello World!")\n'})
        before = folder.image.drive()
        run = folder.run()
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(folder.mirrored(run), [0])
        self.assertEqual(folder.image.drive(), before)
        self.assertEqual(run.console.count(HEADER), 1, run.console)
        self.assertEqual(run.console.count(b'Hello World!'), 1, run.console)

    def test_a_changed_folder_is_on_the_drive_before_the_first_run(self):
        folder = Folder(self, {'code.py': b'print("mine")\n', 'lib/helper.py': b'K = 1\n'})
        before = folder.image.drive()
        run = folder.run()
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(folder.mirrored(run), [2])  # code.py and lib/helper.py
        self.assertNotIn(b'Hello World!', run.console)
        self.assertEqual(run.console.count(HEADER), 1, run.console)
        self.assertEqual(run.console.count(b'mine\r\n'), 1, run.console)
        self.assertEqual(folder.image.mtools('mtype', '::/code.py'), b'print("mine")\n')
        # Only the blocks of what changed: two files' data, their directory
        # entries, the file allocation tables.
        self.assertLessEqual(blocks_differing(before, folder.image.drive()), 8)
        status, report = folder.image.fsck()
        self.assertEqual(status, 0, report)

    def test_deletions_and_renames_follow_and_the_boards_own_files_stay(self):
        folder = Folder(self, {'code.py': b'print("one")\n', 'notes.txt': b'notes\n', 'lib/helper.py': b'K = 1\n',
                               'lib/deep/x.py': b'X = 1\n', 'data/a.txt': b'a\n', '.code.py.swp': b'swap',
                               '.git/HEAD': b'ref', 'bad:name.txt': b'?'})
        run = folder.run()
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'bad:name.txt: not a name the drive can hold; left out', run.stderr)
        tree = folder.tree()
        for present in ('::/notes.txt', '::/lib/helper.py', '::/lib/deep/x.py', '::/data/a.txt'):
            self.assertIn(present, tree)
        self.assertFalse([name for name in tree if 'swp' in name or 'git' in name or 'bad' in name], tree)
        # What the board wrote itself (as boot.py may) is not the folder's.
        log = os.path.join(folder.image.folder, 'log.txt')
        with open(log, 'wb') as f:
            f.write(b'the board wrote this\n')
        folder.image.mtools('mcopy', log, '::/lib/log.txt')

        # While the simulator is not running: a rename, deletions, a folder
        # that becomes a file, and a new program.
        os.rename(os.path.join(folder.path, 'notes.txt'), os.path.join(folder.path, 'todo.txt'))
        os.remove(os.path.join(folder.path, 'lib/helper.py'))
        shutil.rmtree(os.path.join(folder.path, 'lib/deep'))
        shutil.rmtree(os.path.join(folder.path, 'data'))
        folder.put('data', b'now a file\n')
        folder.put('code.py', b'print("two")\n')
        run = folder.run()
        self.assertEqual(run.status, 0, run.stderr)
        tree = folder.tree()
        self.assertIn('::/todo.txt', tree)
        for gone in ('::/notes.txt', '::/lib/helper.py', '::/lib/deep/', '::/lib/deep/x.py', '::/data/a.txt'):
            self.assertNotIn(gone, tree)
        self.assertEqual(folder.image.mtools('mtype', '::/data'), b'now a file\n')
        self.assertEqual(folder.image.mtools('mtype', '::/lib/log.txt'), b'the board wrote this\n')
        self.assertIn('::/boot_out.txt', tree)
        self.assertEqual(run.console.count(HEADER), 1, run.console)
        self.assertIn(b'two\r\n', run.console)
        status, report = folder.image.fsck()
        self.assertEqual(status, 0, report)

    def test_a_folder_that_is_not_there_is_an_error(self):
        tmp = tempfile.mkdtemp(prefix='korvane-folder-')
        self.addCleanup(shutil.rmtree, tmp)
        a_file = os.path.join(tmp, 'file')
        open(a_file, 'w').close()
        for path in (os.path.join(tmp, 'missing'), a_file):
            with self.subTest(path=path):
                proc = subprocess.run([SIM, '--flash', os.path.join(tmp, 'flash.img'), '--drive-folder', path],
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(b'--drive-folder %s: no such folder' % path.encode(), proc.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, 'flash.img')))


class WhileRunning(unittest.TestCase):
    def wait_for(self, path, wanted, limit_s=20):
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            with open(path, 'rb') as f:
                text = f.read()
            if wanted(text):
                return text
            time.sleep(0.05)
        return text

    def test_changes_follow_in_real_time(self):
        folder = Folder(self, {'code.py': b'print("first")\n', 'a.txt': b'a\n'})
        console = os.path.join(folder.path, '..', os.path.basename(folder.path) + '.out')
        trace = console + '.trace'
        self.addCleanup(lambda: [os.remove(p) for p in (console, trace) if os.path.exists(p)])
        with open(console, 'wb') as out:
            sim = subprocess.Popen([SIM, '--flash', folder.image.path, '--drive-folder', folder.path,
                                    '--trace', trace], stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(sim.wait)
        self.addCleanup(sim.kill)
        self.assertIn(b'first', self.wait_for(console, lambda text: b'Press any key' in text))
        # An editor's save: the new text written beside, then renamed over.
        folder.put('.code.py.new', b'print("second")\n')
        os.replace(os.path.join(folder.path, '.code.py.new'), os.path.join(folder.path, 'code.py'))
        os.rename(os.path.join(folder.path, 'a.txt'), os.path.join(folder.path, 'b.txt'))
        text = self.wait_for(console, lambda text: text.count(b'Press any key') == 2)
        self.assertIn(b'Press any key to enter the REPL. Use CTRL-D to reload.\r\nsoft reboot\r\n', text)
        self.assertIn(b'second', text)
        with open(trace) as f:
            mirrors = [line.split()[2] for line in f if ' usb-drive-mirrored ' in line]
        self.assertEqual(mirrors, ['2', '3'])  # the start; then code.py, a.txt's removal, b.txt
        sim.kill()
        sim.wait()
        tree = folder.tree()
        self.assertIn('::/b.txt', tree)
        self.assertNotIn('::/a.txt', tree)


if __name__ == '__main__':
    unittest.main()
