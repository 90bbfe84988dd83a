"""The board's MIDI ports on the simulated computer: a scale and a SysEx that
code.py plays, as the computer receives them (read back by python3-mido), and
notes, running status and SysEx the computer sends, as code.py reads them and
polls for them; enabling, disabling and naming the ports in boot.py."""
import os
import subprocess
import tempfile
import unittest

from board import Board
from test_code import Program, program

PEER = [os.environ.get('KORVANE_MIDI_PYTHON', '/usr/bin/python3'), os.path.join(os.path.dirname(__file__),
                                                                                'midi_peer.py')]


def mido(*args):
    proc = subprocess.run(PEER + list(args), capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError('midi_peer.py: ' + proc.stderr)
    return proc.stdout.splitlines()


def midi_lines(run):
    return [detail for _, event, detail in run.events if event == 'midi']


SCALE = (60, 62, 64, 65, 67, 69, 71, 72)


class FromTheBoard(unittest.TestCase):
    def test_a_scale_and_a_sysex_as_the_computer_receives_them(self):
        code = (b'import usb_midi, time\n'
                b'out = usb_midi.ports[1]\n'
                b'for note in %r:\n'
                b'    out.write(bytes((0x90, note, 100)))\n'
                b'    time.sleep(0.05)\n'
                b'    out.write(bytes((0x80, note, 0)))\n'
                # running status, a clock byte inside a message, a message
                # cut across two writes
                b'out.write(bytes((0x90, 60, 100, 64, 100, 0xf8, 67)))\n'
                b'out.write(bytes((100,)))\n'
                b'print(out.write(bytes((0xf0, 0x7d) + tuple(range(20)) + (0xf7,))))\n'
                b'print("played")\n') % (SCALE,)
        with tempfile.TemporaryDirectory() as folder:
            received = os.path.join(folder, 'received.mid')
            image = program(self, code)
            run = Board(flash=image.image.path, extra_args=['--midi-out', received]).run([(2000, 'quit')])
            with open(received, 'rb') as f:
                stream = f.read()
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b'23\r\nplayed\r\n', run.console)
        expected = []
        for note in SCALE:
            expected += ['note_on channel=0 note=%d velocity=100 time=0' % note,
                         'note_off channel=0 note=%d velocity=0 time=0' % note]
        expected += ['note_on channel=0 note=60 velocity=100 time=0', 'note_on channel=0 note=64 velocity=100 time=0',
                     'clock time=0', 'note_on channel=0 note=67 velocity=100 time=0',
                     'sysex data=(125,%s) time=0' % ','.join(str(i) for i in range(20))]
        self.assertEqual(mido('parse', stream.hex()), expected)
        # The trace: one line per message, the SysEx whole.
        lines = midi_lines(run)
        self.assertEqual(lines[0], 'interface "Korvane MIDI" ports "Korvane usb_midi.ports[0]" '
                                   '"Korvane usb_midi.ports[0]"')
        self.assertEqual(lines[1:3], ['received 90 3c 64', 'received 80 3c 00'])
        self.assertEqual(lines[-3:], ['received f8', 'received 90 43 64',
                                      'received f0 7d ' + ' '.join('%02x' % i for i in range(20)) + ' f7'])


class ToTheBoard(unittest.TestCase):
    def test_notes_running_status_and_sysex_from_the_computer(self):
        specs = ['note_on channel=3 note=60 velocity=90', 'note_off channel=3 note=60 velocity=0',
                 'sysex data=(%s)' % ','.join(str(i) for i in range(30)), 'control_change channel=0 control=7 value=100',
                 'program_change channel=1 program=5', 'pitchwheel channel=2 pitch=-100']
        sent = mido('encode', *specs)
        with tempfile.TemporaryDirectory() as folder:
            from_file = os.path.join(folder, 'tune.syx')
            with open(from_file, 'wb') as f:
                f.write(bytes.fromhex(mido('encode', 'sysex data=(1,2,3)')[0]))
            # What the computer sends: every message, two notes in running
            # status and a clock byte inside one, then the file.
            timeline = [(1500, 'host-midi', line) for line in sent]
            timeline += [(1550, 'host-midi', '90 3c 64 3e 64'), (1560, 'host-midi', '90 40 f8 64'),
                         (1600, 'host-midi-file', '"%s"' % from_file), (2500, 'quit')]
            expected = ''.join(sent).replace(' ', '') + '903c64903e64' + 'f8904064' + 'f0010203f7'
            code = (b'import usb_midi, time\n'
                    b'port = usb_midi.ports[0]\n'
                    b'print(port.read(16), port.read())\n'
                    b'got = b""\n'
                    b'while len(got) < %d:\n'
                    b'    got += port.read(64)\n'
                    b'    time.sleep(0.01)\n'
                    b'print(got.hex())\n') % (len(expected) // 2)
            run = program(self, code).run(timeline)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn(b"b'' b''\r\n" + expected.encode() + b'\r\n', run.console)
        # mido reads back what the board read as what the computer sent.
        board_read = run.console.split(b"b'' b''\r\n")[1].split(b'\r\n')[0].decode()
        parsed = mido('parse', board_read)
        self.assertEqual(parsed[:len(specs)], [spec + ' time=0' for spec in specs])
        self.assertEqual(parsed[len(specs):], ['note_on channel=0 note=60 velocity=100 time=0',
                                               'note_on channel=0 note=62 velocity=100 time=0', 'clock time=0',
                                               'note_on channel=0 note=64 velocity=100 time=0',
                                               'sysex data=(1,2,3) time=0'])
        self.assertIn('sent 90 3c 64 3e 64', midi_lines(run))


    def test_poll_waits_for_what_the_computer_sends(self):
        code = (b'import select, usb_midi\n'
                b'port_in, port_out = usb_midi.ports\n'
                b'p = select.poll()\n'
                b'p.register(port_in)\n'
                b'print(p.poll(0), select.select([], [port_out], [], 0)[1] == [port_out])\n'
                b'print(p.poll(5000) == [(port_in, select.POLLIN)], port_in.read(), p.poll(0))\n')
        run = program(self, code).run([(1500, 'host-midi', '90 3c 64'), (2500, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        # Nothing waits at first (and the input port is never writable);
        # the wait ends with the computer's note.
        self.assertIn(b"[] True\r\nTrue b'\\x90<d' []\r\n", run.console)


class Choices(unittest.TestCase):
    def test_names_and_disabling_in_boot_py(self):
        boot = (b'import usb_midi\n'
                b'print(usb_midi.ports)\n'
                b'try:\n'
                b'    usb_midi.set_names(in_jack_name=b"")\n'
                b'except ValueError as e:\n'
                b'    print(e)\n'
                b'usb_midi.set_names(streaming_interface_name=b"Synth", in_jack_name="Keys in",\n'
                b'                   out_jack_name=bytearray(b"Keys out"))\n')
        code = (b'import usb_midi\n'
                b'print(usb_midi.ports)\n'
                b'try:\n'
                b'    usb_midi.disable()\n'
                b'except RuntimeError as e:\n'
                b'    print(e)\n')
        named = Program(self, {'/boot.py': boot, '/code.py': code})
        run = named.run([(2500, 'quit')])
        self.assertIn(b'(<PortIn>, <PortOut>)\r\nCannot change USB devices now\r\n', run.console)
        self.assertEqual(midi_lines(run), ['interface "Synth" ports "Keys in" "Keys out"'])
        self.assertIn(b'()\r\nin_jack_name length must be 1-126\r\n', named.image.mtools('mtype', '::/boot_out.txt'))

        disabled = Program(self, {'/boot.py': b'import usb_midi\nusb_midi.disable()\n', '/code.py': code})
        run = disabled.run([(2500, 'quit')])
        self.assertIn(b'()\r\n', run.console)
        self.assertEqual([d for _, e, d in run.events if e == 'usb-enumerated'],
                         ['0456:003d interfaces 4 "Analog Devices, Inc." "MAX32690 EvKit"'])
        self.assertEqual(midi_lines(run), [])


if __name__ == '__main__':
    unittest.main()
