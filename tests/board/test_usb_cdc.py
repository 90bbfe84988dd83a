"""The USB serial channels: boot.py chooses them for the next enumeration,
and the data channel carries a program's own bytes to a program on the
simulated computer (a file in virtual time, a pseudo-terminal in real time),
with its timeouts, in_waiting and connected; the descriptor set with both
channels as the computer and tshark see it."""
import os
import re
import select
import subprocess
import tempfile
import time
import unittest

from board import SIM, Board, prepared_drive, tshark_detail
from test_drive import Image
from test_files import boot_lines, program_output, put

# Both channels need the endpoints the drive would take.
BOTH_CHANNELS = 'import storage, usb_cdc\nstorage.disable_usb_drive()\nusb_cdc.enable(console=True, data=True)\n'


def events(run, kind):
    return [detail for _, event, detail in run.events if event == kind]


class DataChannel(unittest.TestCase):
    def boot(self, boot_py, code_py, timeline, extra_args=()):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', boot_py)
        put(image, 'code.py', code_py)
        out = os.path.join(image.folder, 'data.out')
        run = Board(flash=image.path, extra_args=['--data', 'file:' + out] + list(extra_args)).run(timeline)
        self.assertEqual(run.status, 0, run.stderr)
        with open(out, 'rb') as f:
            return image, run, f.read()

    def test_the_data_channel_alone_exchanges_bytes_with_the_computer(self):
        image, run, sent = self.boot(
            'import usb_cdc\nusb_cdc.enable(console=False, data=True)\nprint(usb_cdc.console, usb_cdc.data)\n',
            '''
import usb_cdc, time
d = usb_cdc.data
d.write(b"%s %s %s\\n" % (d.connected, d.timeout, d.write_timeout))
for i in range(2):
    d.write(b"echo " + d.readline())
time.sleep(0.5)
d.write(b"%d waiting\\n" % d.in_waiting)
d.timeout = 0
d.write(d.read(100) + b"|" + d.read(100) + b"|\\n")
d.timeout = 0.5
start = time.monotonic()
part = d.read(10)
d.write(b"%r after %.1f\\n" % (part, time.monotonic() - start))
buf = bytearray(8)
d.timeout = None
d.write(b"%d %r\\n" % (d.readinto(buf), bytes(buf)))
d.flush()
d.write(b"%d out\\n" % d.out_waiting)
''',
            [(2000, 'host-data', '"hello\\n"'), (2100, 'host-data', '"world\\n"'), (2700, 'host-data', '"12345"'),
             (3300, 'host-data', '"abc"'), (4300, 'host-data', '"12345678"'), (5500, 'quit')])
        self.assertEqual(boot_lines(image), ['boot.py output:', 'None <Serial>', ''])
        self.assertEqual(sent.decode().split('\n'), [
            'True None None', 'echo hello', 'echo world', '5 waiting', '12345||',
            # Three bytes came, then the half second passed.
            "b'abc' after 0.5", "8 b'12345678'", '0 out', ''])
        # The only serial function is the data channel: no console opens.
        self.assertEqual(events(run, 'usb-data'), ['open'])
        self.assertEqual(events(run, 'usb-console'), [])
        self.assertEqual(run.console, b'')

    def test_a_program_blocked_on_the_data_channel_stops_on_ctrl_c(self):
        image, run, sent = self.boot(BOTH_CHANNELS, '''
import usb_cdc
print(usb_cdc.console is not None, usb_cdc.data.connected)
try:
    usb_cdc.enable(console=True)
except RuntimeError as e:
    print(e)
try:
    print(usb_cdc.data.read(4))
finally:
    print("read ended")
''', [(3000, 'host-data', '"ab"'), (3500, 'bytes', b'\x03'), (5000, 'quit')])
        output = program_output(run.console).split('\r\n')
        # The read gives up with nothing, and the interrupt is raised at once.
        self.assertEqual(output[:4], ['True True', 'Cannot change USB devices now', 'read ended',
                                      'Traceback (most recent call last):'])
        self.assertEqual(output[-1], 'KeyboardInterrupt: ')
        self.assertEqual(events(run, 'usb-data'), ['open'])
        self.assertEqual(events(run, 'usb-console'), ['open'])

    def test_both_channels_as_the_computer_and_tshark_see_them(self):
        with tempfile.TemporaryDirectory() as tmp:
            capture = os.path.join(tmp, 'usb.pcap')
            image, run, sent = self.boot(BOTH_CHANNELS, 'import usb_cdc\nusb_cdc.data.write(b"hi")\nprint("ok")\n',
                                         [(3000, 'quit')], extra_args=['--usb-pcap', capture])
            self.assertEqual(sent, b'hi')
            self.assertEqual(program_output(run.console), 'ok')
            self.assertEqual(events(run, 'usb-drive-attached'), [])
            detail = tshark_detail(capture)
        self.assertNotIn('Malformed', detail)
        # 9 + 66 per channel + 32 (HID) + 88 (MIDI); the computer reads the
        # names of the data interfaces to tell the channels apart.
        for text in ['bNumInterfaces: 7', 'wTotalLength: 261', 'bString: Korvane CDC data',
                     'bString: Korvane CDC2 data']:
            self.assertIn(text, detail)
        self.assertNotIn('Mass Storage', detail)
        endpoints = sorted(set(re.findall(r'bEndpointAddress: (0x[0-9a-f]{2})', detail)))
        self.assertEqual(endpoints, ['0x03', '0x06', '0x08', '0x0a', '0x81', '0x82', '0x84', '0x85', '0x87',
                                     '0x89'])


class DataChannelOnAPseudoTerminal(unittest.TestCase):
    def test_a_host_script_talks_to_the_board_over_the_pseudo_terminal(self):
        image = Image(self, prepared_drive())
        put(image, 'boot.py', 'import usb_cdc\nusb_cdc.enable(console=False, data=True)\n')
        put(image, 'code.py', '''
import usb_cdc
d = usb_cdc.data
while True:
    line = d.readline()
    d.write(b"board got " + line)
    if line == b"bye\\n":
        break
''')
        proc = subprocess.Popen([SIM, '--flash', image.path, '--data', 'pty', '--real-time'],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            line = proc.stderr.readline().decode()
            name = re.search(r'data channel on (\S+)', line).group(1)
            fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
            try:
                subprocess.run(['stty', '-F', name, 'raw', '-echo'], check=True)
                received = b''
                for word in (b'ping\n', b'bye\n'):
                    os.write(fd, word)
                    deadline = time.monotonic() + 10
                    while not received.endswith(b'board got ' + word) and time.monotonic() < deadline:
                        if select.select([fd], [], [], 0.5)[0]:
                            received += os.read(fd, 256)
                self.assertEqual(received, b'board got ping\nboard got bye\n')
            finally:
                os.close(fd)
        finally:
            proc.terminate()
            proc.wait(10)
            proc.stderr.close()


if __name__ == '__main__':
    unittest.main()
