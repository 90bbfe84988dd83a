"""The simulator's command line: --help names every option and every
timeline event with an example (and the events' examples load), timeline
errors say what is wrong and which escapes there are, and ./dev run takes
relative paths from the directory it is run from."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import SIM

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ESCAPES = r'the escapes are \r \n \t \\ \" \xHH'


def sources(*folders):
    for folder in folders:
        for root, _, files in os.walk(os.path.join(REPO, folder)):
            for name in files:
                if name.endswith('.cpp'):
                    with open(os.path.join(root, name)) as f:
                        yield f.read()


def usage():
    return subprocess.run([SIM, '--help'], capture_output=True, text=True, check=True).stdout


class Help(unittest.TestCase):
    def test_every_option_is_described_with_an_example(self):
        with open(os.path.join(REPO, 'sim', 'start.cpp')) as f:
            options = set(re.findall(r'!strcmp\(arg, "(--[a-z-]+)"\)', f.read())) - {'--help'}
        self.assertIn('--drive-folder', options)
        text = usage()
        for option in sorted(options):
            with self.subTest(option):
                self.assertRegex(text, r'\n  %s\b' % option)
                self.assertRegex(text, r'e\.g\. .*%s\b' % option)

    def test_every_timeline_event_has_an_example_and_the_examples_load(self):
        code = '\n'.join(sources('sim', 'ports'))
        kinds = set(re.findall(r'sim_timeline_register\("([^"]+)"', code))
        kinds |= set(re.findall(r'kinds\.push_back\(\{"([^"]+)"', code))
        self.assertIn('host-console-open', kinds)
        examples = re.findall(r'^  \d+ ([a-z0-9-]+)(.*?)(?: {2,}.*)?$', usage(), re.M)
        self.assertEqual(kinds - {kind for kind, _ in examples}, set())
        # All at 0 ms after a quit: every line is checked as the timeline
        # loads, and none runs.
        tmp = tempfile.mkdtemp(prefix='korvane-help-')
        self.addCleanup(shutil.rmtree, tmp)
        timeline = os.path.join(tmp, 'timeline.txt')
        with open(timeline, 'w') as f:
            f.write('0 quit\n' + ''.join('0 %s%s\n' % example for example in examples))
        proc = subprocess.run([SIM, '--flash', os.path.join(tmp, 'flash.img'), '--timeline', timeline,
                               '--parts', os.path.join(REPO, 'sim', 'parts.txt')],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        self.assertEqual((proc.returncode, proc.stderr), (0, ''))


class TimelineErrors(unittest.TestCase):
    def test_a_bad_line_is_named_with_what_is_wrong(self):
        cases = [('1 bytes "a\\e"', 'unknown escape \\e in the text; ' + ESCAPES),
                 ('1 bytes "\\x4g"', '\\x needs two hexadecimal digits; ' + ESCAPES),
                 ('1 bytes print', 'expected a quoted text ("..."; %s)' % ESCAPES),
                 ('1 bytes "open', 'the quoted text has no closing "'),
                 ('1 bytes "a" "b"', 'one quoted text expected, and nothing after it'),
                 ('1 host-copy "only one"', 'expected a quoted text ("..."; %s)' % ESCAPES),
                 ('1 host-save-drive "x.img" more', 'one quoted text expected, and nothing after it'),
                 ('1 host-copy "a" "b" "c"', 'unexpected text after the quoted arguments'),
                 ('1 host-data "\\q"', 'unknown escape \\q in the text; ' + ESCAPES),
                 ('1 jump', 'unknown event kind'),
                 ('x reset', 'expected a time in milliseconds')]
        tmp = tempfile.mkdtemp(prefix='korvane-timeline-')
        self.addCleanup(shutil.rmtree, tmp)
        timeline = os.path.join(tmp, 'timeline.txt')
        for line, message in cases:
            with self.subTest(line):
                with open(timeline, 'w') as f:
                    f.write('# a comment\n%s\n5 quit\n' % line)
                proc = subprocess.run([SIM, '--flash', os.path.join(tmp, 'flash.img'), '--timeline', timeline],
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stderr, '[sim] %s:2: %s\n' % (timeline, message))


@unittest.skipUnless(os.path.exists(os.path.join(REPO, 'build', 'host', 'build.ninja')),
                     'needs the host build that ./dev run uses')
class DevRun(unittest.TestCase):
    def test_relative_paths_are_taken_from_where_it_is_run(self):
        tmp = tempfile.mkdtemp(prefix='korvane-dev-run-')
        self.addCleanup(shutil.rmtree, tmp)
        os.mkdir(os.path.join(tmp, 'prog'))
        files = {'prog/code.py': 'print("from the folder")\n', 'timeline.txt': '3000 quit\n',
                 'my.parts': 'led LAMP pin=P0_7 to=ground\n'}
        for name, text in files.items():
            with open(os.path.join(tmp, name), 'w') as f:
                f.write(text)
        proc = subprocess.run([os.path.join(REPO, 'dev'), 'run', '--flash', 'board.img', '--timeline', 'timeline.txt',
                               '--drive-folder', 'prog', '--parts', 'my.parts', '--trace', 'trace.txt',
                               '--vcd', 'pins.vcd', '--usb-pcap', 'usb.pcap'],
                              cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                              env=dict(os.environ, JOBS='2'))
        self.assertEqual(proc.returncode, 0, proc.stdout[-2000:] + proc.stderr)
        self.assertIn(b'from the folder', proc.stdout)
        for made in ('board.img', 'board.img.mirror', 'trace.txt', 'usb.pcap'):
            self.assertTrue(os.path.exists(os.path.join(tmp, made)), made)
        with open(os.path.join(tmp, 'pins.vcd')) as f:
            self.assertIn('LAMP', f.read())


if __name__ == '__main__':
    unittest.main()
