"""The board on the simulated computer's USB cable: the default configuration
as the computer enumerates it and as tshark dissects a capture of it, the
1200-baud restart convention on the console, and the drive written through
mass storage: the program restarts 750 ms after the computer's last write, and
what it wrote reads back whole and passes fsck.fat."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from board import Board, tshark_detail

GREEN = 0x003000
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1')


def event_times(run, kind):
    return [t for t, event, _ in run.events if event == kind]


class Enumeration(unittest.TestCase):
    def test_default_configuration_as_the_computer_and_tshark_see_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            capture = os.path.join(tmp, 'usb.pcap')
            run = Board(extra_args=['--usb-pcap', capture]).run([(1500, 'quit')])
            self.assertEqual(run.status, 0, run.stderr)
            # The computer's own parser took the descriptors, and its terminal
            # opened the console port.
            self.assertEqual([d for _, e, d in run.events if e == 'usb-enumerated'], ['0456:003d interfaces 6 "Analog Devices, Inc." "MAX32690 EvKit"'])
            self.assertEqual(len(event_times(run, 'usb-console')), 1)
            detail = tshark_detail(capture)
        self.assertNotIn('Malformed', detail)
        for text in ['idVendor: Analog Devices, Inc. (0x0456)', 'idProduct: Unknown (0x003d)',
                     'wTotalLength: 218', 'bNumInterfaces: 6', 'bmAttributes: 0xa0', 'bMaxPower: 50  (100mA)',
                     'bString: Analog Devices, Inc.', 'bString: MAX32690 EvKit',
                     'bString: 4B52564E0001690E5A173290',
                     'bInterfaceClass: Communications and CDC Control (0x02)',
                     'bInterfaceClass: CDC-Data (0x0a)', 'bInterfaceClass: Mass Storage (0x08)',
                     'bInterfaceClass: HID (0x03)', 'bInterfaceClass: Audio (0x01)']:
            self.assertIn(text, detail)
        endpoints = sorted(set(re.findall(r'bEndpointAddress: (0x[0-9a-f]{2})', detail)))
        self.assertEqual(endpoints, ['0x03', '0x05', '0x07', '0x09', '0x81', '0x82', '0x84', '0x86', '0x88'])


class SerialLine(unittest.TestCase):
    def test_closing_the_console_at_1200_baud_resets_the_board(self):
        run = Board().run([(1500, 'host-touch-1200'), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([kind for _, kind in run.boots()], ['power-on', 'software'])
        self.assertAlmostEqual(run.boots()[1][0], 1500, delta=1)
        # The computer finds the board again after its start.
        self.assertEqual(len(event_times(run, 'usb-enumerated')), 2)
        self.assertEqual(run.console.count(b'Press any key to enter the REPL'), 2)


    def test_ctrl_c_from_the_computer_interrupts_a_running_loop(self):
        # Typed at the prompt; the interrupt character is taken from the
        # receive path as it arrives, while the loop never reads the console.
        run = Board().run([(1500, 'bytes', b'x'), (1700, 'bytes', b'while True: pass\r\r'),
                           (2500, 'bytes', b'\x03'), (2800, 'bytes', b'print(6 * 7)\r'), (3200, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'KeyboardInterrupt: \r\n>>> print(6 * 7)\r\n42\r\n>>> ', run.console)


class Drive(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='korvane-usb-test-')
        self.addCleanup(shutil.rmtree, self.folder)

    def local(self, name, content=None):
        path = os.path.join(self.folder, name)
        if content is not None:
            with open(path, 'wb') as f:
                f.write(content)
        return path

    def read_back(self, image, path):
        proc = subprocess.run(['mtype', '-i', image + '@@512', '::' + path], capture_output=True, env=ENV)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout

    def fsck(self, image):
        volume = self.local('volume.img')
        with open(image, 'rb') as f, open(volume, 'wb') as out:
            f.seek(512)  # block 0 is the partition table
            out.write(f.read())
        proc = subprocess.run(['fsck.fat', '-n', volume], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_saving_code_py_restarts_the_program_and_reads_back_whole(self):
        content = b'# written by the computer\n' + b''.join(b'print(%d)\n' % i for i in range(700))
        source = self.local('code.py', content)
        saved = self.local('saved.img')
        run = Board().run([(2000, 'host-copy', '"%s" "/code.py"' % source),
                           (3500, 'host-save-drive', '"%s"' % saved), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        [copied] = event_times(run, 'usb-drive-copied')
        self.assertEqual(run.console.count(b'soft reboot\r\n'), 1)
        restart = [on for on, _ in run.blinks(GREEN) if on > copied]
        self.assertTrue(restart, run.led_changes())
        self.assertGreater(restart[0] - copied, 750)
        self.assertLess(restart[0] - copied, 760)
        self.assertEqual(len(event_times(run, 'usb-drive-saved')), 1)
        self.assertEqual(self.read_back(saved, '/code.py'), content)
        self.fsck(saved)

    def test_a_burst_of_writes_restarts_once_after_the_last(self):
        timeline = []
        for i, when in enumerate((2000, 2300, 2600, 2900)):
            source = self.local('file%d.txt' % i, b'burst %d\n' % i * (i + 1) * 40)
            timeline.append((when, 'host-copy', '"%s" "/file%d.txt"' % (source, i)))
        saved = self.local('saved.img')
        timeline += [(4500, 'host-save-drive', '"%s"' % saved), (5000, 'quit')]
        run = Board().run(timeline)
        copies = event_times(run, 'usb-drive-copied')
        self.assertEqual(len(copies), 4)
        self.assertEqual(run.console.count(b'soft reboot\r\n'), 1)
        restart = [on for on, _ in run.blinks(GREEN) if on > copies[0]]
        self.assertGreater(restart[0] - copies[-1], 750)
        self.assertLess(restart[0] - copies[-1], 760)
        for i in range(4):
            self.assertEqual(self.read_back(saved, '/file%d.txt' % i), b'burst %d\n' % i * (i + 1) * 40)
        self.fsck(saved)


if __name__ == '__main__':
    unittest.main()
