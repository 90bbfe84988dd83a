"""Time on the simulated board: time.sleep idles the board, so virtual time
jumps over it, and Ctrl-C ends it; the monotonic clocks advance; the real-time
clock, once boot.py sets it, dates the files Python writes (as mtools reads
them), keeps its time through a soft restart, and stamps times past FAT's
last year with that year's last second; the random generator is seeded from
the chip's random source and continues its sequence across soft restarts."""
import re
import unittest

from board import Board
from test_code import DONE, HEADER, RED, program


def program_output(console):
    start = console.index(HEADER) + len(HEADER)
    return console[start:console.index(DONE, start)].decode().removesuffix('\r\n').split('\r\n')


class Sleep(unittest.TestCase):
    def test_a_long_sleep_passes_in_virtual_time(self):
        # Thirty simulated seconds within the harness's 20 s of wall time.
        run = program(self, b'''import time
t0, m0 = time.monotonic_ns(), time.monotonic()
ticks = [time.monotonic_ns() for _ in range(5)]
print("never back", all(a <= b for a, b in zip(ticks, ticks[1:])))
time.sleep(30)
print("slept", (time.monotonic_ns() - t0) // 1000000, round(time.monotonic() - m0))
time.sleep(0.25)
print("then", (time.monotonic_ns() - t0) // 1000000)
''').run([(40000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        lines = program_output(run.console)
        self.assertEqual(lines[0], 'never back True')
        slept = re.fullmatch(r"slept (\d+) 30", lines[1])
        then = re.fullmatch(r'then (\d+)', lines[2])
        self.assertTrue(slept and then, lines)
        self.assertTrue(30000 <= int(slept.group(1)) <= 30002, lines)
        self.assertTrue(250 <= int(then.group(1)) - int(slept.group(1)) <= 252, lines)

    def test_ctrl_c_ends_a_sleep_with_a_keyboard_interrupt(self):
        run = program(self, b'print("start")\nimport time\ntime.sleep(1000)\nprint("after")\n').run(
            [(2000, 'bytes', b'\x03'), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertTrue(run.console.startswith(
            HEADER + b'start\r\nTraceback (most recent call last):\r\n'
            b'  File "code.py", line 3, in <module>\r\n'
            b'KeyboardInterrupt: \r\n' + DONE), run.console)
        # The program ends as the interrupt arrives, not after the sleep.
        red = run.blinks(RED)
        self.assertEqual(len(red), 2)
        self.assertTrue(2000 <= red[0][0] < 2100, red)


class RealTimeClock(unittest.TestCase):
    BOOT = b'''import os, rtc, time
with open("/before.txt", "w") as f:
    f.write("1")
rtc.RTC().datetime = (2024, 5, 17, 13, 45, 30, 0, 0, -1)
print(time.localtime()[:6])
with open("/stamp.txt", "w") as f:
    f.write("2")
print(os.stat("/stamp.txt")[8])
rtc.RTC().datetime = (2120, 1, 1, 0, 0, 0, 0, 0, -1)
with open("/late.txt", "w") as f:
    f.write("3")
rtc.RTC().datetime = (2024, 5, 17, 13, 45, 40, 0, 0, -1)
'''
    CODE = b'''import os, time
print(time.localtime()[:5], time.time() - 1715953540 < 5)
print(os.stat("/stamp.txt")[8], os.stat("/late.txt")[8])
'''

    def test_the_clock_dates_files_and_survives_a_soft_restart(self):
        image = program(self, self.CODE, **{'/boot.py': self.BOOT}).image
        run = image.boot([(4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        boot_out = image.mtools('mtype', '::/boot_out.txt').decode().split('\r\n')[3:]
        # 13:45:30, in FAT's steps of two seconds.
        self.assertEqual(boot_out, ['boot.py output:', '(2024, 5, 17, 13, 45, 30)', '1715953530', ''])
        # 2107-12-31 23:59:58 is FAT's last time.
        self.assertEqual(program_output(run.console),
                         ['(2024, 5, 17, 13, 45) True', '1715953530 4354819198'])
        listing = image.mtools('mdir', '::/').decode()
        dates = {name: date for name, date in re.findall(r'^(\w+)\s+txt\s+\d+ (\S+ +\S+)', listing, re.M)}
        self.assertEqual(dates['before'].split()[0], '2000-01-01', listing)
        self.assertEqual(dates['stamp'].split(), ['2024-05-17', '13:45'], listing)
        self.assertEqual(dates['late'].split(), ['2107-12-31', '23:59'], listing)
        status, report = image.fsck()
        self.assertEqual(status, 0, report)


class RandomSeeding(unittest.TestCase):
    CODE = b'import random\nprint(random.getrandbits(32), random.getrandbits(32))\n'

    def first_values(self, extra_args=()):
        """What code.py printed in its first run and, after Ctrl-D, its second."""
        run = Board(flash=program(self, self.CODE).image.path, extra_args=extra_args).run(
            [(2000, 'bytes', b'\x04'), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        runs = run.console.split(HEADER)[1:]
        return [r[:r.index(DONE)].decode().strip() for r in runs]

    def test_the_generator_seeds_from_the_chip_and_continues_across_runs(self):
        first, second = self.first_values()
        self.assertNotEqual(first, second)
        # The chip's random source repeats in virtual time with the same seed.
        self.assertEqual(self.first_values(), [first, second])
        self.assertNotEqual(self.first_values(['--seed', '5'])[0], first)


if __name__ == '__main__':
    unittest.main()
