"""Pins on the simulated board: programs that blink an LED and read buttons
wired to the pins, the errors of digitalio and microcontroller, pins released
and reset between runs, contention with parts outside, the VCD record and
the parts file's own checks."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import Board
from test_code import Program

BLINK = b'''import board, digitalio, microcontroller
led = digitalio.DigitalInOut(board.LED0)
led.switch_to_output(True)
for i in range(3):
    led.value = False
    microcontroller.delay_us(200000)
    led.value = True
    microcontroller.delay_us(300000)
print("blinked")
'''


def boot(test, code, timeline, parts=None, vcd=False):
    image = Program(test, {'/code.py': code}).image
    return Board(flash=image.path, parts=parts, vcd=vcd).run(timeline)


def output(run):
    """The program's printed lines."""
    text = run.console.decode()
    start = text.index('code.py output:\r\n') + len('code.py output:\r\n')
    end = text.index('\r\nCode done running.', start)
    return text[start:end].split('\r\n')[:-1]


def intervals(changes):
    return [round(b[0] - a[0], 3) for a, b in zip(changes, changes[1:])]


class Blink(unittest.TestCase):
    def test_code_py_blinks_led0_with_the_timing_it_asks_for(self):
        run = boot(self, BLINK, [(5000, 'quit')])
        self.assertEqual(output(run), ['blinked'])
        led = run.part_changes('LED0')
        self.assertEqual([value for _, value in led], ['on', 'off'] * 3)
        self.assertEqual(intervals(led), [200.0, 300.0, 200.0, 300.0, 200.0])
        # LED0 is lit by a low level; the first low is where the pin was.
        pin = run.pin_changes('P0_14')
        self.assertEqual([value for _, value in pin], [1, 0, 1, 0, 1])
        self.assertEqual([t for t, _ in pin], [t for t, _ in led[1:]])

    def test_sigrok_reads_the_vcd_file_with_the_same_transitions(self):
        run = boot(self, BLINK, [(3000, 'quit')], vcd=True)
        proc = subprocess.run(['sigrok-cli', '-i', run.vcd_path, '-I', 'vcd:downsample=1000',
                               '-C', 'P0_14,LED0', '-O', 'csv'], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # One sample a millisecond from the start: "<P0_14>,<LED0>".
        rows = [line for line in proc.stdout.splitlines() if re.fullmatch(r'[01],[01]', line)]
        self.assertEqual(len(rows), 3000)
        for column, expected in ((0, run.pin_changes('P0_14')),
                                 (1, [(t, int(v == 'on')) for t, v in run.part_changes('LED0')])):
            seen = [(ms, int(rows[ms][2 * column])) for ms in range(1, len(rows))
                    if rows[ms][2 * column] != rows[ms - 1][2 * column]]
            self.assertEqual(seen, [(int(t), v) for t, v in expected])


FOLLOW = b"""import board, digitalio, microcontroller
button = digitalio.DigitalInOut(board.%s)
button.switch_to_input(pull=%s)
led = digitalio.DigitalInOut(board.LED0)
led.switch_to_output(True)
seen = [button.value]
while len(seen) < 5:
    led.value = button.value != seen[0]
    led.value = not led.value
    if button.value != seen[-1]:
        seen.append(button.value)
    microcontroller.delay_us(1000)
print(seen)
"""
PRESSES = [(1500, 'press'), (1700, 'release'), (2000, 'press'), (2100, 'release')]


class Buttons(unittest.TestCase):
    def test_a_button_reads_across_presses_and_the_led_follows_it(self):
        # LED0 lights (its pin low) while the button is held.
        cases = (
            ('PB0', 'digitalio.Pull.UP', None, [True, False, True, False, True]),
            ('P0_5', 'digitalio.Pull.UP', 'button BUTTON pin=P0_5 to=ground\n', [True, False, True, False, True]),
            ('P0_6', 'None', 'button BUTTON pin=P0_6 to=supply pull=down\n', [False, True, False, True, False]),
        )
        for pin, pull, parts, expected in cases:
            with self.subTest(pin=pin):
                name = 'PB0' if parts is None else 'BUTTON'
                timeline = [(ms, event, name) for ms, event in PRESSES] + [(3000, 'quit')]
                run = boot(self, FOLLOW % (pin.encode(), pull.encode()), timeline, parts=parts)
                self.assertEqual(output(run), [repr(expected)])
                lit = run.part_changes('LED0')
                self.assertEqual([value for _, value in lit], ['on', 'off', 'on', 'off'])
                for (t, _), (ms, _) in zip(lit, PRESSES):
                    self.assertTrue(ms <= t < ms + 2, (t, ms))

    def test_a_button_held_across_a_reset_is_still_held(self):
        code = (b'import board, digitalio\n'
                b'b = digitalio.DigitalInOut(board.PB0)\n'
                b'b.switch_to_input(pull=digitalio.Pull.UP)\n'
                b'print(b.value)\n')
        run = boot(self, code, [(500, 'press', 'PB0'), (2000, 'reset'), (3500, 'quit')])
        self.assertEqual(run.console.count(b'code.py output:\r\nFalse\r\n'), 2, run.console)


ERRORS = b"""import board, digitalio, microcontroller
from digitalio import DigitalInOut, Direction, DriveMode, Pull
def attempt(what, action):
    try:
        action()
        print(what, 'ok')
    except Exception as e:
        print(what, type(e).__name__, e)
led = DigitalInOut(board.LED0)
attempt('again', lambda: DigitalInOut(board.P0_14))
attempt('not a pin', lambda: DigitalInOut(5))
attempt('no pin', lambda: DigitalInOut())
attempt('keyword', lambda: DigitalInOut(pin=board.P0_1))
print(led.direction, led.pull)
attempt('value on input', lambda: setattr(led, 'value', True))
attempt('drive mode on input', lambda: led.drive_mode)
attempt('set drive mode on input', lambda: setattr(led, 'drive_mode', DriveMode.OPEN_DRAIN))
attempt('pull type', lambda: setattr(led, 'pull', 3))
attempt('switch pull type', lambda: led.switch_to_input(pull=Direction.INPUT))
attempt('direction', lambda: setattr(led, 'direction', 1))
led.switch_to_output(True)
print(led.value, led.direction, led.drive_mode)
attempt('pull on output', lambda: led.pull)
attempt('set pull on output', lambda: setattr(led, 'pull', Pull.UP))
led.drive_mode = DriveMode.OPEN_DRAIN
print(led.value, led.direction, led.drive_mode)
led.value = False
print(led.value)
led.switch_to_input()
print(led.direction, led.pull)
led.deinit()
led.deinit()
attempt('after deinit', lambda: led.value)
attempt('switch after deinit', lambda: led.switch_to_output())
with DigitalInOut(board.LED0) as again:
    print(again.direction)
attempt('after with', lambda: again.direction)
pb = DigitalInOut(board.PB0)
pb.pull = Pull.UP
print(pb.pull, pb.value)
pb.pull = Pull.DOWN
print(pb.pull, pb.value)
pb.pull = None
print(pb.pull)
class Early(DigitalInOut):
    def __init__(self, pin):
        self.direction
class Loud(DigitalInOut):
    def __init__(self, pin):
        super().__init__(pin)
        self.switch_to_output(True)
attempt('subclass before its base', lambda: Early(board.P0_9))
print(Loud(board.P0_9).value)
attempt('run mode', lambda: microcontroller.on_next_reset(3))
cpu = microcontroller.cpu
print(cpu.frequency, cpu.temperature, cpu.voltage, cpu.reset_reason)
print(microcontroller.RunMode.SAFE_MODE, microcontroller.nvm, microcontroller.pin)
attempt('make a pin', lambda: microcontroller.Pin())
print(board.board_id, board.PB0, board.LED1 is board.P2_12, len([n for n in dir(board) if n[0] == 'P' and '_' in n]))
"""

ERRORS_OUT = """again ValueError P0_14 in use
not a pin TypeError pin must be of type Pin, not int
no pin TypeError function takes 1 positional arguments but 0 were given
keyword TypeError function doesn't take keyword arguments
digitalio.Direction.INPUT None
value on input AttributeError Cannot set value when direction is input.
drive mode on input AttributeError Drive mode not used when direction is input.
set drive mode on input AttributeError Drive mode not used when direction is input.
pull type TypeError pull must be of type Pull or None, not int
switch pull type TypeError pull must be of type Pull or None, not Direction
direction ValueError Invalid direction
True digitalio.Direction.OUTPUT digitalio.DriveMode.PUSH_PULL
pull on output AttributeError Pull not used when direction is output.
set pull on output AttributeError Pull not used when direction is output.
True digitalio.Direction.OUTPUT digitalio.DriveMode.OPEN_DRAIN
False
digitalio.Direction.INPUT None
after deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.
switch after deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.
digitalio.Direction.INPUT
after with ValueError Object has been deinitialized and can no longer be used. Create a new object.
digitalio.Pull.UP True
digitalio.Pull.DOWN False
None
subclass before its base NotImplementedError Call super().__init__() before accessing native object.
True
run mode ValueError Invalid run_mode
120000000 None None microcontroller.ResetReason.UNKNOWN
microcontroller.RunMode.SAFE_MODE None <module 'pin'>
make a pin TypeError can't create 'Pin' instances
max32690evkit board.P4_0 True 108""".split('\n')


class Processor(unittest.TestCase):
    def test_the_uid_is_the_first_12_bytes_of_the_chips_serial_number(self):
        run = boot(self, b'import microcontroller\nuid = microcontroller.cpu.uid\n'
                         b'print(type(uid).__name__, len(uid), "".join("%02X" % b for b in uid))\n', [(3000, 'quit')])
        boot_out = Program(self, {}).image.mtools('mtype', '::boot_out.txt')
        uid = re.search(rb'UID:([0-9A-F]{24})', boot_out).group(1).decode()
        self.assertEqual(output(run), ['bytearray 12 ' + uid])


class Errors(unittest.TestCase):
    def test_digitalio_and_microcontroller_report_each_misuse(self):
        # The open-drain pin with a high value lets the line go: LED1's
        # pull-up resistor here makes that visible as a high level.
        run = boot(self, ERRORS, [(3000, 'quit')], parts='resistor R pin=P0_14 to=supply\n')
        self.assertEqual(output(run), ERRORS_OUT)


RELEASE = b"""import board, digitalio, microcontroller
a = digitalio.DigitalInOut(board.P0_5)
a.switch_to_output(True)
b = digitalio.DigitalInOut(board.PB0)
b.switch_to_output(True)
print("driving")
microcontroller.delay_us(10000)
"""


class ResetBetweenRuns(unittest.TestCase):
    def test_pins_are_freed_and_reset_when_the_program_ends_port_4_too(self):
        parts = ('resistor DOWN5 pin=P0_5 to=ground\n'
                 'resistor DOWN40 pin=P4_0 to=ground\n')
        claim = (b'import board, digitalio; a = digitalio.DigitalInOut(board.P0_5); '
                 b'b = digitalio.DigitalInOut(board.PB0); print(a.direction, b.direction)\r')
        run = boot(self, RELEASE, [(1500, 'bytes', b'x'), (1800, 'bytes', claim), (2500, 'quit')], parts=parts)
        self.assertEqual(output(run), ['driving'])
        for pin in ('P0_5', 'P4_0'):
            changes = run.pin_changes(pin)
            self.assertEqual([v for _, v in changes], [1, 0], pin)
            self.assertEqual(intervals(changes), [10.0], pin)  # let go as the program ends
        self.assertIn(b'digitalio.Direction.INPUT digitalio.Direction.INPUT\r\n', run.console)


class Contention(unittest.TestCase):
    def test_driving_against_a_strong_level_is_recorded(self):
        code = (b'import board, digitalio, microcontroller\n'
                b'v = digitalio.DigitalInOut(board.P1_0)\n'
                b'v.switch_to_output(False)\n'
                b'microcontroller.delay_us(5000)\n'
                b'print(v.value)\n'
                b'v.switch_to_input()\n'
                b'print(v.value)\n')
        run = boot(self, code, [(3000, 'quit')], parts='level VSENSE pin=P1_0 value=high\n')
        self.assertEqual(output(run), ['False', 'True'])
        records = run.contentions('P1_0')
        self.assertEqual([detail for _, detail in records], ['chip=0 VSENSE=1', 'end'])
        self.assertEqual(intervals(records), [5.0])
        self.assertEqual(run.pin_changes('P1_0'), [])  # the level outside wins
        self.assertIn(b'[sim] contention P1_0 chip=0 VSENSE=1', run.stderr)


class Resets(unittest.TestCase):
    def test_interrupt_masking_and_the_next_reset(self):
        mcu = b'import microcontroller\n'
        cases = (
            (b'microcontroller.disable_interrupts()\nmicrocontroller.disable_interrupts()\n'
             b'microcontroller.enable_interrupts()\nmicrocontroller.enable_interrupts()\nprint("balanced")\n',
             0, b'balanced'),
            (b'microcontroller.enable_interrupts()\n', 1, b'Interrupt error.'),
            (b'microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\nmicrocontroller.reset()\n',
             1, b'The `microcontroller` module was used to boot into safe mode.'),
            (b'microcontroller.on_next_reset(microcontroller.RunMode.NORMAL)\nmicrocontroller.reset()\n',
             3, None),
        )
        for code, resets, text in cases:
            with self.subTest(code=code):
                run = boot(self, mcu + code, [(4000, 'quit')])
                self.assertEqual([kind for _, kind in run.boots()], ['power-on'] + ['software'] * resets)
                if resets == 1:
                    self.assertIn(b'You are in safe mode because:\r\n', run.console)
                else:
                    self.assertNotIn(b'safe mode', run.console)
                if text:
                    self.assertIn(b'\n' + text + b'\r\n', run.console)


class PartsFile(unittest.TestCase):
    def test_a_wrong_line_or_event_stops_the_simulator_and_says_where(self):
        cases = (
            ('lamp L pin=P0_1\n', [], "parts.txt:1: unknown kind 'lamp'"),
            ('led L pin=P9_1\n', [], "parts.txt:1: led L: no pin named 'P9_1'"),
            ('led L\n', [], 'parts.txt:1: led L: pin= is required'),
            ('led L pin=P0_1 colour=red\n', [], 'parts.txt:1: led L: unknown setting colour='),
            ('# two\nbutton B pin=P0_1 to=up\n', [], 'parts.txt:2: button B: to= takes ground|supply'),
            ('resistor R pin=P0_1 ohms=0\n', [], 'parts.txt:1: resistor R: ohms= takes a resistance'),
            ('led PB0 pin=P0_1\n', [], 'there is a part named PB0 already'),
            ('led L pin=P0_1 pin=P0_2\n', [], 'pin= is given twice'),
            ('led "L 1" pin=P0_1\n', [], "'L 1' is not a name"),
            ('', [(10, 'press', 'NOBODY')], "timeline.txt:1: there is no part named 'NOBODY'"),
            ('led L pin=P0_1\n', [(10, 'press', 'L')], 'timeline.txt:1: L (led) takes no commands'),
            ('switch S pin=P0_1\n', [(10, 'part', 'S press')], 'timeline.txt:1: S (switch) takes on off'),
            ('', [(10, 'pin', 'P0_1 up')], 'timeline.txt:1: expected: pin <P0_5> low|high|float'),
        )
        for parts, events, message in cases:
            with self.subTest(parts=parts, events=events):
                run = Board(parts=parts).run(events + [(1000, 'quit')])
                self.assertEqual(run.status, 2)
                self.assertIn(message, run.stderr.decode())

    def test_the_sample_parts_file_loads(self):
        sample = os.path.join(os.path.dirname(__file__), '..', '..', 'sim', 'parts.txt')
        run = Board(extra_args=['--parts', sample]).run([(100, 'press', 'BUTTON'), (200, 'part', 'SW1 off'),
                                                         (1000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.pin_changes('P1_6'), [(200.0, 1)])

    def test_switches_levels_and_the_rig_drive_pins_from_the_timeline(self):
        parts = ('switch SW pin=P1_6 to=ground pull=up initially=on\n'
                 'level V pin=P1_0 value=low\n'
                 'led LAMP pin=P1_0 to=ground\n')
        timeline = [(500, 'part', 'SW off'), (600, 'part', 'V high'), (700, 'part', 'V float'),
                    (800, 'pin', 'P1_0 low'), (900, 'pin', 'P1_0 float'), (1000, 'quit')]
        run = Board(parts=parts).run(timeline)
        self.assertEqual(run.pin_changes('P1_6'), [(500.0, 1)])
        # A floating wire keeps its level; the LED is lit only while driven.
        self.assertEqual(run.pin_changes('P1_0'), [(600.0, 1), (800.0, 0)])
        self.assertEqual(run.part_changes('LAMP'), [(600.0, 'on'), (700.0, 'off')])


if __name__ == '__main__':
    unittest.main()
