"""The prompt through a real terminal program: the simulated board's console
on a pseudo-terminal, picocom attached to it inside a detached tmux session,
keys typed with send-keys and the screen read back with capture-pane (the
window title, which the board's status bar sets, with display-message).
Skipped when tmux or picocom is not installed (tools/install-deps tmux
picocom)."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from board import SIM

TOOLS = shutil.which('tmux') and shutil.which('picocom')


@unittest.skipUnless(TOOLS, 'needs tmux and picocom')
class Terminal(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='korvane-pty-')
        self.socket = 'korvane-%d' % os.getpid()
        self.sim = subprocess.Popen([SIM, '--console', 'pty', '--flash', os.path.join(self.tmp, 'flash.img')],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = self.sim.stdout.readline().decode()
        match = re.search(r'console on (\S+)', line)
        self.assertTrue(match, line)
        self.picocom = 'picocom -q ' + match.group(1)
        self.tmux('new-session', '-d', '-s', 'board', '-x', '100', '-y', '30', self.picocom)

    def tearDown(self):
        subprocess.run(['tmux', '-L', self.socket, 'kill-server'], stderr=subprocess.DEVNULL)
        self.sim.kill()
        self.sim.wait()
        self.sim.stdout.close()
        shutil.rmtree(self.tmp, True)

    def tmux(self, *args):
        return subprocess.run(['tmux', '-L', self.socket] + list(args), check=True,
                              stdout=subprocess.PIPE).stdout.decode()

    def screen_until(self, pattern, limit_s=20):
        """The screen once it matches `pattern` (the board runs on the wall
        clock here, so the screen is polled, up to a bound)."""
        end = time.monotonic() + limit_s
        while True:
            screen = self.tmux('capture-pane', '-p', '-t', 'board')
            if re.search(pattern, screen, re.S) or time.monotonic() > end:
                return screen
            time.sleep(0.05)

    def title_until(self, wanted, limit_s=20):
        end = time.monotonic() + limit_s
        while True:
            title = self.tmux('display-message', '-p', '-t', 'board', '#{pane_title}').strip()
            if title == wanted or time.monotonic() > end:
                return title
            time.sleep(0.05)

    def test_status_bar_sets_the_window_title(self):
        self.screen_until('Press any key')
        self.assertRegex(self.title_until('\U0001F40DDone | 0.1.0'), '^\U0001F40DDone \\| \\S+$')
        self.tmux('send-keys', '-t', 'board', 'Enter')
        self.assertRegex(self.title_until('\U0001F40DREPL | 0.1.0'), '^\U0001F40DREPL \\| \\S+$')

    def test_a_terminal_opened_again_gets_the_prompt_again(self):
        self.screen_until('Press any key')
        # picocom leaves, a fresh one opens the port on a new screen: the board
        # saw the port close and open, and prints its prompt for the newcomer.
        first = int(self.tmux('display-message', '-p', '-t', 'board', '#{pane_pid}'))
        self.tmux('new-session', '-d', '-s', 'second', '-x', '100', '-y', '30')
        self.tmux('kill-session', '-t', 'board')
        end = time.monotonic() + 10
        while os.path.exists('/proc/%d' % first) and time.monotonic() < end:
            time.sleep(0.05)  # picocom takes a moment to let go of the port
        time.sleep(0.1)  # the simulator looks at the port every 20 ms
        self.tmux('new-session', '-d', '-s', 'board', '-x', '100', '-y', '30', self.picocom)
        screen = self.screen_until('Press any key')
        self.assertIn('Press any key to enter the REPL', screen)
        self.assertNotIn('Hello World!', screen)

    def test_prompt_evaluates_and_up_arrow_recalls_history(self):
        self.assertIn('Press any key to enter the REPL', self.screen_until('Press any key'))
        self.tmux('send-keys', '-t', 'board', 'Enter')
        # (capture-pane drops the spaces at the end of each line)
        self.assertRegex(self.screen_until(r'\n>>>\n'), r'Tillwick Korvane \S+ on .*\n>>>\n')
        self.tmux('send-keys', '-t', 'board', '1+2', 'Enter')
        self.assertRegex(self.screen_until(r'>>> 1\+2\n3\n>>>\n'), r'>>> 1\+2\n3\n>>>\n')
        self.tmux('send-keys', '-t', 'board', 'Up', 'Enter')
        screen = self.screen_until(r'(>>> 1\+2\n3\n){2}>>>\n')
        self.assertRegex(screen, r'(>>> 1\+2\n3\n){2}>>>\n')


if __name__ == '__main__':
    unittest.main()
