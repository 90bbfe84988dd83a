"""The board as a keyboard, a mouse and a device of its own on the simulated
computer: what the computer receives (decoded by its own HID layer and
dissected by tshark in the capture), the keyboard LEDs it sends reaching
get_last_received_report (also between two runs, when the buffers must still
be there), the computer sleeping and the board waking it, and the argument
checks of usb_hid."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import Board
from test_code import Program, program

TSHARK = shutil.which('tshark')

# The keyboard helper a program uses: one report per press, one per release.
TYPE = b'''import usb_hid
keyboard = usb_hid.devices[0]
def type_text(text):
    for c in text:
        shift = 0x02 if 'A' <= c <= 'Z' else 0
        key = 4 + ord(c.lower()) - ord('a') if c.isalpha() else {' ': 0x2c, '!': 0x1e}[c]
        if c == '!':
            shift = 0x02
        keyboard.send_report(bytes([shift, 0, key, 0, 0, 0, 0, 0]))
        keyboard.send_report(bytes(8))
'''

# A vendor device of two report IDs: 4 with 3 input bytes, 5 with one input
# byte and 2 output bytes.
CUSTOM = (b'DESCRIPTOR = bytes((0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08,\n'
          b'    0x85, 0x04, 0x95, 0x03, 0x09, 0x02, 0x81, 0x02,\n'
          b'    0x85, 0x05, 0x95, 0x01, 0x09, 0x03, 0x81, 0x02, 0x95, 0x02, 0x09, 0x04, 0x91, 0x02, 0xc0))\n'
          b'def custom():\n'
          b'    return usb_hid.Device(report_descriptor=DESCRIPTOR, usage_page=0xff00, usage=1,\n'
          b'                          report_ids=(4, 5), in_report_lengths=(3, 1), out_report_lengths=(0, 2))\n')


def hid_lines(run):
    return [detail for _, event, detail in run.events if event == 'hid']


def events(run, *kinds):
    return [(event, detail) for _, event, detail in run.events if event in kinds]


class Typing(unittest.TestCase):
    """code.py types "Hello" as the computer's user would see it typed."""

    @classmethod
    def setUpClass(cls):
        class ForTheClass:  # the image's folder lives as long as the class
            addCleanup = cls.addClassCleanup
        folder = tempfile.mkdtemp(prefix='korvane-hid-test-')
        cls.addClassCleanup(shutil.rmtree, folder, True)
        cls.capture = os.path.join(folder, 'usb.pcap')
        image = Program(ForTheClass, {'/code.py': TYPE + b'type_text("Hello")\nprint("typed")\n'})
        cls.run_ = Board(flash=image.image.path, extra_args=['--usb-pcap', cls.capture]).run([(2000, 'quit')])

    def test_a_report_per_press_and_release_decoded_by_the_computer(self):
        run = self.run_
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'typed\r\n', run.console)
        release = 'keyboard modifiers=00 keys='
        self.assertEqual(hid_lines(run), [
            'keyboard modifiers=02 keys=0b text="H"', release,
            'keyboard modifiers=00 keys=08 text="e"', release,
            'keyboard modifiers=00 keys=0f text="l"', release,
            'keyboard modifiers=00 keys=0f text="l"', release,
            'keyboard modifiers=00 keys=12 text="o"', release])

    def test_tshark_dissects_the_report_descriptor_and_every_report(self):
        if not TSHARK:
            if os.environ.get('CI'):
                self.fail('tshark is not installed; tools/install-deps installs it')
            self.skipTest('tshark is not installed')
        detail = subprocess.run([TSHARK, '-n', '-r', self.capture, '-V'], capture_output=True, text=True).stdout
        self.assertNotIn('Malformed', detail)
        # The report descriptor as the computer read it: keyboard, mouse and
        # consumer control, with their report IDs.
        self.assertIn('HID Report', detail)
        for item in ['Usage: Keyboard (0x06)', 'Usage: Mouse (0x02)', 'Usage: Consumer Control (0x01)',
                     'Report ID: 0x01', 'Report ID: 0x02', 'Report ID: 0x03']:
            self.assertIn(item, detail)
        # Each input report: the modifiers held and the keys down.
        reports = []
        for block in detail.split('\nHID Data: ')[1:]:
            block = block.split('\n\n')[0]
            held = re.findall(r'= Key: (\w+) \(0x..\): DOWN', block)
            keys = re.findall(r'= Usage: Keyboard (\w) and \w \(0x0007', block)
            reports.append((held, keys))
        self.assertEqual(reports, [(['LeftShift'], ['h']), ([], []), ([], ['e']), ([], []), ([], ['l']), ([], []),
                                   ([], ['l']), ([], []), ([], ['o']), ([], [])])


class Devices(unittest.TestCase):
    def test_mouse_and_consumer_control_reports(self):
        code = (b'import usb_hid\n'
                b'mouse, consumer = usb_hid.devices[1], usb_hid.devices[2]\n'
                b'print(hex(mouse.usage_page), hex(mouse.usage), hex(consumer.usage_page), hex(consumer.usage))\n'
                b'mouse.send_report(bytes((1, 10, 256 - 5, 0)))\n'
                b'mouse.send_report(bytes((0, 0, 0, 1)))\n'
                b'consumer.send_report(bytes((0xe9, 0)), report_id=3)\n'
                b'consumer.send_report(bytes(2))\n')
        run = program(self, code).run([(2000, 'quit')])
        self.assertIn(b'0x1 0x2 0xc 0x1\r\n', run.console)
        self.assertEqual(hid_lines(run), ['mouse buttons=01 x=10 y=-5 wheel=0', 'mouse buttons=00 x=0 y=0 wheel=1',
                                          'consumer-control usage=00e9', 'consumer-control usage=0000'])

    def test_a_custom_descriptor_chosen_in_boot_py(self):
        boot = b'import usb_hid\n' + CUSTOM + b'usb_hid.enable((usb_hid.Device.KEYBOARD, custom()))\n'
        code = (b'import usb_hid\n' + CUSTOM +
                b'keyboard, device = usb_hid.devices\n'
                b'print(len(usb_hid.devices), hex(device.usage_page), device.usage)\n'
                b'device.send_report(b"\\x01\\x02\\x03", report_id=4)\n'
                b'device.send_report(b"\\x7f", 5)\n'
                b'for call in (lambda: device.send_report(b"\\x01"), lambda: device.send_report(b"\\x01", 6),\n'
                b'             lambda: device.send_report(b"\\x01\\x02", 5), lambda: usb_hid.enable(())):\n'
                b'    try:\n'
                b'        call()\n'
                b'    except Exception as e:\n'
                b'        print(type(e).__name__, e)\n'
                b'import time\n'
                b'while device.get_last_received_report(5) is None:\n'
                b'    time.sleep(0.01)\n'
                b'print("leds", keyboard.get_last_received_report())\n')
        # Writing boot_out.txt takes a second: code.py starts at about 2 s.
        run = Program(self, {'/boot.py': boot, '/code.py': code}).run(
            [(2500, 'host-keyboard-leds', '1'), (2600, 'host-hid-report', 'output 5 05 aa bb'), (3500, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'2 0xff00 1\r\n'
                      b'ValueError Invalid report_id\r\n'
                      b'ValueError Invalid report_id\r\n'
                      b'ValueError report length must be 1\r\n'
                      b'RuntimeError Cannot change USB devices now\r\n'
                      b'leds b\'\\x01\'\r\n', run.console)
        self.assertEqual(hid_lines(run), ['report id=4 bytes=01 02 03', 'report id=5 bytes=7f',
                                          'keyboard-leds 01 interrupt', 'set-report output id=5 bytes=05 aa bb'])


class OutputReports(unittest.TestCase):
    def test_keyboard_leds_reach_the_program_once_each(self):
        code = (b'import usb_hid, time\n'
                b'keyboard = usb_hid.devices[0]\n'
                b'print(keyboard.get_last_received_report())\n'
                b'for _ in range(2):\n'
                b'    while (report := keyboard.get_last_received_report()) is None:\n'
                b'        time.sleep(0.01)\n'
                b'    print(report, keyboard.get_last_received_report())\n')
        run = program(self, code).run([(1500, 'host-keyboard-leds', '2'), (1700, 'host-keyboard-leds', '5 control'),
                                       (2000, 'quit')])
        self.assertIn(b"None\r\nb'\\x02' None\r\nb'\\x05' None\r\n", run.console)

    def test_an_led_report_between_two_runs_lands_in_a_live_buffer(self):
        # Between the runs the interpreter's heap is gone while the computer
        # still writes LED reports (Linux syncs them whenever a lock key
        # changes); under the sanitizer a write into freed memory would end
        # the simulator. The next run starts without it and gets the next one.
        code = (b'import usb_hid, supervisor, time\n'
                b'keyboard = usb_hid.devices[0]\n'
                b'print("run", supervisor.runtime.run_reason, keyboard.get_last_received_report())\n'
                b'if supervisor.runtime.run_reason == supervisor.RunReason.REPL_RELOAD:\n'
                b'    while (report := keyboard.get_last_received_report()) is None:\n'
                b'        time.sleep(0.01)\n'
                b'    print("then", report)\n')
        run = program(self, code).run([(1500, 'host-keyboard-leds', '2 control'), (1550, 'host-keyboard-leds', '4'),
                                       (1600, 'bytes', b'\x04'), (1900, 'host-keyboard-leds', '1'), (2500, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertNotIn(b'Sanitizer', run.stderr)
        self.assertIn(b'run supervisor.RunReason.STARTUP None\r\n', run.console)
        self.assertIn(b"run supervisor.RunReason.REPL_RELOAD None\r\nthen b'\\x01'\r\n", run.console)


class BootProtocol(unittest.TestCase):
    def test_the_boot_keyboard_from_the_run_after_the_computer_asked_for_it(self):
        # Alone on the bus (no console, no drive) the keyboard can be a boot
        # keyboard: interface 0. It speaks the report protocol until the
        # computer selects the boot protocol; from the next run on it is the
        # boot keyboard of 8-byte reports without an ID, LEDs included.
        boot = (b'import usb_cdc, storage, usb_hid\n'
                b'usb_cdc.disable()\n'
                b'storage.disable_usb_drive()\n'
                b'usb_hid.enable((usb_hid.Device.KEYBOARD,), boot_device=1)\n')
        code = (b'import usb_hid, supervisor, time\n'
                b'keyboard = usb_hid.devices[0]\n'
                b'if usb_hid.get_boot_device() == 0:\n'
                b'    keyboard.send_report(bytes((0, 0, 4, 0, 0, 0, 0, 0)))\n'
                b'    keyboard.send_report(bytes(8))\n'
                b'    while usb_hid.get_boot_device() == 0:\n'
                b'        time.sleep(0.01)\n'
                b'    supervisor.reload()\n'
                b'keyboard.send_report(bytes((2, 0, 5, 0, 0, 0, 0, 0)))\n'
                b'keyboard.send_report(bytes(8))\n'
                b'while (leds := keyboard.get_last_received_report()) is None:\n'
                b'    time.sleep(0.01)\n'
                b'keyboard.send_report(bytes((0, 0, 4 + leds[0], 0, 0, 0, 0, 0)))\n'
                b'keyboard.send_report(bytes(8))\n')
        run = Program(self, {'/boot.py': boot, '/code.py': code}).run(
            [(2500, 'host-hid-protocol', 'boot'), (3000, 'host-keyboard-leds', '2'), (3500, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([d for _, e, d in run.events if e == 'usb-enumerated'],
                         ['0456:003d interfaces 3 "Analog Devices, Inc." "MAX32690 EvKit"'])
        release = 'keyboard modifiers=00 keys='
        self.assertEqual(hid_lines(run), ['keyboard modifiers=00 keys=04 text="a"', release, 'protocol boot',
                                          'keyboard modifiers=02 keys=05 text="B"', release,
                                          'keyboard-leds 02 interrupt', 'keyboard modifiers=00 keys=06 text="c"',
                                          release])


class Sleep(unittest.TestCase):
    def test_a_report_while_the_computer_sleeps_wakes_it_and_is_dropped(self):
        code = (b'import usb_hid, time\n'
                b'keyboard = usb_hid.devices[0]\n'
                b'time.sleep(0.5)\n'
                b'keyboard.send_report(bytes((0, 0, 4, 0, 0, 0, 0, 0)))\n'
                b'time.sleep(0.2)\n'
                b'keyboard.send_report(bytes((0, 0, 5, 0, 0, 0, 0, 0)))\n'
                b'print("sent")\n')
        run = program(self, code).run([(1200, 'host-suspend'), (2500, 'quit')])
        self.assertIn(b'sent\r\n', run.console)
        self.assertEqual(events(run, 'usb-suspended', 'usb-resumed', 'hid'),
                         [('usb-suspended', ''), ('usb-resumed', 'remote-wakeup'),
                          ('hid', 'keyboard modifiers=00 keys=05 text="b"')])

    def test_the_computer_wakes_by_itself(self):
        run = program(self, b'print("hi")\n').run([(1500, 'host-suspend'), (1800, 'host-resume'),
                                                    (1900, 'bytes', b'x'), (2200, 'quit')])
        self.assertEqual(events(run, 'usb-suspended', 'usb-resumed'), [('usb-suspended', ''), ('usb-resumed', 'host')])
        self.assertIn(b'>>> ', run.console)  # the console works again


class Arguments(unittest.TestCase):
    def test_device_and_enable_checks(self):
        calls = [
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=(0, 1), in_report_lengths=(1, 1), out_report_lengths=(0, 0))',
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=(), in_report_lengths=(), out_report_lengths=())',
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=(1, 2), in_report_lengths=(1,), out_report_lengths=(0, 0))',
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=tuple(range(1, 8)), in_report_lengths=(1,) * 7, out_report_lengths=(0,) * 7)',
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=(256,), in_report_lengths=(1,), out_report_lengths=(0,))',
            b'usb_hid.Device(report_descriptor=b"", usage_page=0, usage=2, report_ids=(1,), in_report_lengths=(1,), out_report_lengths=(0,))',
            b'usb_hid.Device(report_descriptor=bytes(65536), usage_page=1, usage=2, report_ids=(1,), in_report_lengths=(1,), out_report_lengths=(0,))',
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=(0,), in_report_lengths=(2,), out_report_lengths=(1,)).usage',
            b'usb_hid.devices[0].send_report(bytes(7))',
            # 64 bytes and the report ID do not fit one 64-byte packet
            b'usb_hid.Device(report_descriptor=b"", usage_page=1, usage=2, report_ids=(9,), in_report_lengths=(64,), out_report_lengths=(0,)).send_report(bytes(64))',
            b'usb_hid.devices[0].get_last_received_report(2)',
            b'usb_hid.set_interface_name(b"")',
            b'usb_hid.get_boot_device()',
        ]
        code = b'import usb_hid\n' + b''.join(
            b'try:\n    print(%s)\nexcept Exception as e:\n    print(type(e).__name__, e)\n' % call for call in calls)
        run = program(self, code).run([(2000, 'quit')])
        self.assertIn(b'ValueError report_id 0 length must be 1\r\n'
                      b'ValueError report_ids length must be >= 1\r\n'
                      b'ValueError report_ids, in_report_lengths, and out_report_lengths must all be the same length\r\n'
                      b'ValueError report_ids length must be <= 6\r\n'
                      b'ValueError report_ids must be 0-255\r\n'
                      b'ValueError usage_page must be 1-65535\r\n'
                      b'ValueError report_descriptor length must be <= 65535\r\n'
                      b'2\r\n'
                      b'ValueError report length must be 8\r\n'
                      b'OSError USB error\r\n'
                      b'ValueError Invalid report_id\r\n'
                      b'ValueError interface_name length must be 1-126\r\n'
                      b'0\r\n', run.console)

    def test_boot_py_choices_that_are_refused(self):
        boot = (b'import usb_hid\n'
                b'print(usb_hid.devices)\n'
                b'big = usb_hid.Device(report_descriptor=bytes(40000), usage_page=1, usage=2, report_ids=(1,),\n'
                b'                     in_report_lengths=(1,), out_report_lengths=(0,))\n'
                b'for call in (lambda: usb_hid.enable((usb_hid.Device.KEYBOARD,) * 9),\n'
                b'             lambda: usb_hid.enable((usb_hid.Device.MOUSE, 1)),\n'
                b'             lambda: usb_hid.enable((big, big)),\n'
                b'             lambda: usb_hid.enable((), boot_device=3)):\n'
                b'    try:\n'
                b'        call()\n'
                b'    except Exception as e:\n'
                b'        print(type(e).__name__, e)\n'
                b'usb_hid.disable()\n'
                b'print(usb_hid.devices)\n')
        image = Program(self, {'/boot.py': boot, '/code.py': b'import usb_hid\nprint(usb_hid.devices)\n'})
        run = image.run([(2500, 'quit')])
        self.assertIn(b'()\r\n', run.console)
        self.assertEqual([d for _, e, d in run.events if e == 'usb-enumerated'],
                         ['0456:003d interfaces 5 "Analog Devices, Inc." "MAX32690 EvKit"'])
        boot_out = image.image.mtools('mtype', '::/boot_out.txt')
        self.assertIn(b'None\r\n'
                      b'ValueError devices length must be <= 8\r\n'
                      b'TypeError devices must be of type Device, not int\r\n'
                      b'ValueError report_descriptor length must be <= 65535\r\n'
                      b'ValueError boot_device must be 0-2\r\n'
                      b'()\r\n', boot_out)

    def test_a_boot_keyboard_behind_the_console_puts_the_board_in_safe_mode(self):
        # Hosts look for a boot device on interface 0 only; the console's
        # interfaces come first.
        boot = b'import usb_hid\nusb_hid.enable((usb_hid.Device.KEYBOARD,), boot_device=1)\n'
        run = Program(self, {'/boot.py': boot}).run([(4000, 'quit')])
        self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'software'])
        self.assertIn(b'Boot device must be first (interface #0).', run.console)


if __name__ == '__main__':
    unittest.main()
