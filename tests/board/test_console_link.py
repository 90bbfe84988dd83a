"""The console as a person's terminal meets it, in real time: a terminal on
the pseudo-terminal that reads slowly still gets every byte the board
printed (the link holds the board back), one that opens the pseudo-terminal
late or again gets the prompt, and on the simulator's own terminal the
Ctrl-] keys say what they did and draw the prompt's line again. And in
virtual time: much more typed at once than the board takes in reaches it
whole."""
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import tty
import unittest

from board import SIM, TITLE, Board, prepared_drive
from test_drive import Image, ENV

WAIT = b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'


class Terminal:
    """One end of a terminal: reads what arrives, with a bound on the wait."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = b''

    def until(self, wanted, limit_s=20):
        end = time.monotonic() + limit_s
        while wanted not in self.seen and time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.seen += os.read(self.fd, 65536)
                except OSError:
                    break
        return self.seen

    def send(self, data):
        os.write(self.fd, data)


class Link(unittest.TestCase):
    def boot(self, code=None, console='pty', **popen):
        image = Image(self, prepared_drive())
        if code is not None:
            source = os.path.join(image.folder, 'code.py')
            with open(source, 'wb') as f:
                f.write(code)
            image.mtools('mcopy', '-o', source, '::/code.py')
        self.folder = image.folder
        sim = subprocess.Popen([SIM, '--console', console, '--flash', image.path], **popen)
        self.addCleanup(sim.wait)
        self.addCleanup(sim.kill)
        return sim

    def pty_board(self, code=None):
        sim = self.boot(code, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(sim.stderr.close)
        line = sim.stderr.readline().decode()
        match = re.search(r'console on (\S+)', line)
        self.assertTrue(match, line)
        return match.group(1)

    def open_terminal(self, name):
        fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        return Terminal(fd)

    def test_a_terminal_that_reads_slowly_gets_every_byte(self):
        lines = 3000
        name = self.pty_board(b'for i in range(%d):\n    print("line", i, "x" * 20)\n' % lines)
        terminal = self.open_terminal(name)
        self.addCleanup(os.close, terminal.fd)
        terminal.until(b'code.py output:')
        time.sleep(2)  # the board prints about 90 KB meanwhile, more than a pty holds
        console = TITLE.sub(b'', terminal.until(WAIT, limit_s=60))
        expected = b''.join(b'line %d %s\r\n' % (i, b'x' * 20) for i in range(lines))
        whole = b'code.py output:\r\n' + expected + b'\r\nCode done running.\r\n'
        got = re.findall(rb'line (\d+) x{20}\r\n', console)
        self.assertTrue(whole in console, '%d of %d lines whole, the last %s; %d bytes in all' % (
            len(got), lines, got[-1:], len(console)))
        self.assertTrue(console.endswith(WAIT), console[-200:])

    def test_a_terminal_opened_late_or_again_gets_the_prompt(self):
        name = self.pty_board()
        time.sleep(3.5)  # the board ran code.py to nobody and waits
        for attempt in ('late', 'again'):
            with self.subTest(attempt):
                terminal = self.open_terminal(name)
                seen = terminal.until(WAIT, limit_s=10)
                os.close(terminal.fd)
                self.assertIn(WAIT, seen)
                self.assertNotIn(b'Hello World!', seen)
                time.sleep(0.2)  # the simulator looks at the pty every 20 ms

    def test_keys_on_the_simulators_terminal_say_what_they_did(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        workdir = tempfile.mkdtemp(prefix='korvane-keys-')
        self.addCleanup(shutil.rmtree, workdir, True)
        sim = self.boot(console='stdio', stdin=slave, stdout=slave, stderr=slave, cwd=workdir)
        os.close(slave)
        terminal = Terminal(master)
        terminal.until(WAIT)
        terminal.send(b'\r')
        terminal.until(b'>>> ')
        terminal.send(b'1+')
        terminal.until(b'>>> 1+')
        terminal.send(b'\x1ds')
        saved = b'[sim] drive saved to drive-copy.img (mdir -i drive-copy.img@@512 ::)\r\n>>> 1+'
        seen = terminal.until(saved)
        # Both messages start on a line of their own and are followed by the
        # prompt's line as it was.
        self.assertIn(b'>>> 1+\r\n[sim] reading the drive over USB into drive-copy.img\r\n>>> 1+', seen)
        self.assertIn(saved, seen)
        listing = subprocess.run(['mdir', '-b', '-i', os.path.join(workdir, 'drive-copy.img') + '@@512', '::'],
                                 capture_output=True, env=ENV).stdout
        self.assertIn(b'::/code.py', listing)
        terminal.send(b'2\r')
        self.assertIn(b'>>> 1+2\r\n3\r\n>>> ', terminal.until(b'\r\n3\r\n>>> '))
        for said in (b'press', b'release'):
            terminal.send(b'\x1d1')  # the first button, PB0
            wanted = b'>>> \r\n[sim] PB0: ' + said + b'\r\n>>> '
            self.assertIn(wanted, terminal.until(wanted))
        # After a prompt, the line is ended first; after the wait's prompt (and
        # the terminal title) the cursor is at the start of a line already.
        for key, said in ((b'r', b'\r\n[sim] reset\r\n'), (b'p', b'[sim] power cycle\r\n')):
            terminal.seen = b''
            terminal.send(b'\x1d' + key)
            seen = terminal.until(WAIT)
            self.assertTrue(seen.startswith(said), seen)
        terminal.send(b'\x1dq')
        self.assertEqual(sim.wait(timeout=10), 0)


class Typed(unittest.TestCase):
    def test_much_typed_at_once_reaches_the_board_whole(self):
        # 7 000 bytes at one moment: the board takes them in as it reads.
        lines = b'n += 1\r' * 500
        run = Board().run([(1500, 'bytes', b'\r'), (1600, 'bytes', b'n = 0\r'), (1700, 'bytes', lines),
                           (1700, 'bytes', lines), (1700, 'bytes', b'print(n)\r'), (30000, 'quit')], timeout=60)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.console.count(b'>>> n += 1\r\n'), 1000)
        self.assertTrue(run.console.endswith(b'>>> print(n)\r\n1000\r\n>>> '), run.console[-100:])


if __name__ == '__main__':
    unittest.main()
