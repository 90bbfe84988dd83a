"""Buses and sensors a program drives pin by pin: bitbangio's SPI against a
device in each mode, bitbangio's I2C on an empty bus and its errors,
onewireio against a 1-Wire temperature sensor (and the slot timing on the
wire), and touchio against a touch pad across a timeline."""
import re
import struct
import subprocess
import unittest

from test_buses import ERRORS_HEADER
from test_pins import boot, output

# attempt(what, action) prints what the action gave or raised.
ATTEMPT = ERRORS_HEADER


def durations(changes, level):
    """How long (µs) each stretch at `level` lasted, from a pin's changes."""
    return [round((b[0] - a[0]) * 1000, 1) for a, b in zip(changes, changes[1:]) if a[1] == level]


# CS stays where it is put for 5 µs, so that the trace records each change.
SPI_MODES = b'''import board, bitbangio, digitalio, microcontroller
cs = digitalio.DigitalInOut(board.P1_7)
cs.switch_to_output(True)
spi = bitbangio.SPI(board.P1_4, MOSI=board.P1_5, MISO=board.P1_6)
while not spi.try_lock():
    pass
for mode in range(4):
    spi.configure(baudrate=250000, polarity=mode >> 1, phase=mode & 1)
    microcontroller.delay_us(5)
    cs.value = False
    microcontroller.delay_us(5)
    reply = bytearray(4)
    spi.write_readinto(bytes([0x81, 0x42, 0x24, 0x18]), reply)
    microcontroller.delay_us(5)
    cs.value = True
    print(mode, reply.hex())
'''


class SPI(unittest.TestCase):
    def test_each_mode_talks_cleanly_to_a_device_of_that_mode_and_no_other(self):
        for device in range(4):
            with self.subTest(device_mode=device):
                parts = 'spi-echo DEV sck=P1_4 mosi=P1_5 miso=P1_6 cs=P1_7 mode=%d\n' % device
                run = boot(self, SPI_MODES, [(3000, 'quit')], parts=parts)
                replies = dict(line.split() for line in output(run))
                # The device answers each byte with the one before it, a5 first.
                self.assertEqual(replies[str(device)], 'a5814224')
                lines = [(t, detail) for t, event, detail in run.events if event == 'spi']
                cs = run.pin_changes('P1_7')
                selections = [(t, cs[k + 1][0]) for k, (t, v) in enumerate(cs) if v == 0]
                self.assertEqual(len(selections), 4)
                for mode, (begin, end) in enumerate(selections):
                    seen = [detail for t, detail in lines if begin <= t <= end]
                    self.assertEqual(len(seen), 4, seen)
                    if mode == device:
                        self.assertEqual(seen, ['DEV in 81 out a5', 'DEV in 42 out 81',
                                                'DEV in 24 out 42', 'DEV in 18 out 24'])
                    else:
                        # Another mode moves MOSI at the device's sampling
                        # edge, or selects it with the clock away from idle.
                        self.assertTrue(any(' mosi-moved-at-edge' in d or ' clock-not-idle' in d for d in seen),
                                        (mode, seen))

    def test_the_wire_carries_the_bits_and_the_half_period_the_bus_was_given(self):
        code = b'''import board, bitbangio, microcontroller
spi = bitbangio.SPI(board.P1_4, MOSI=board.P1_5)
spi.try_lock()
spi.configure(baudrate=300000)
spi.write(b'\\x80')
microcontroller.delay_us(10)
spi.configure(baudrate=300000, polarity=1)
print('done')
'''
        run = boot(self, code, [(3000, 'quit')])
        self.assertEqual(output(run), ['done'])
        clock, mosi = run.pin_changes('P1_4'), run.pin_changes('P1_5')
        # 500,000 / 300,000 rounded up: 2 µs a half period, eight pulses; then
        # polarity 1 leaves the clock idling high.
        self.assertEqual([v for _, v in clock], [1, 0] * 8 + [1])
        self.assertEqual(set(durations(clock[:-1], 1) + durations(clock[:-1], 0)), {2.0})
        # MOSI is high for the first bit alone: up 2 µs before the first
        # rising edge (phase 0), down at the first falling edge.
        self.assertEqual([v for _, v in mosi], [1, 0])
        self.assertEqual(round((clock[0][0] - mosi[0][0]) * 1000, 1), 2.0)
        self.assertEqual(mosi[1][0], clock[1][0])

    def test_what_a_bus_lacks_or_is_given_wrongly_is_an_error(self):
        code = ATTEMPT + b'''import board, bitbangio
spi = bitbangio.SPI(board.P1_4)
attempt('unlocked', lambda: spi.write(b'x'))
attempt('try_lock', spi.try_lock)
attempt('again', spi.try_lock)
attempt('empty', lambda: spi.write(b''))
attempt('no mosi', lambda: spi.write(b'x'))
attempt('no miso', lambda: spi.readinto(bytearray(1)))
attempt('unequal', lambda: spi.write_readinto(b'abcd', bytearray(3)))
attempt('bits', lambda: spi.configure(bits=16))
attempt('phase', lambda: spi.configure(phase=2))
attempt('clock in use', lambda: bitbangio.SPI(board.P1_4))
spi.deinit()
spi.deinit()
attempt('deinit', lambda: spi.write(b''))
attempt('pin free', lambda: bitbangio.SPI(board.P1_4).deinit())
'''
        run = boot(self, code, [(3000, 'quit')])
        self.assertEqual(output(run), [
            'unlocked RuntimeError Function requires lock',
            'try_lock ok True',
            'again ok False',
            'empty ok None',
            'no mosi ValueError No mosi pin',
            'no miso ValueError No miso pin',
            'unequal ValueError buffer slices must be of equal length',
            'bits ValueError bits must be 8-9',
            'phase ValueError phase must be 0-1',
            'clock in use ValueError P1_4 in use',
            'deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.',
            'pin free ok None',
        ])


class I2C(unittest.TestCase):
    def test_an_empty_bus_and_the_errors(self):
        # SCL is a look-alike that counts what it is asked to do, so the
        # test sees that a refused call never touches the bus.
        code = ATTEMPT + b'''import board, bitbangio, digitalio
class Counted:
    def __init__(self, pin):
        self.line = digitalio.DigitalInOut(pin)
        self.uses = 0
    def deinit(self):
        self.line.deinit()
    @property
    def deinited(self):
        return False
    def switch_to_input(self, pull=None):
        self.uses += 1
        self.line.switch_to_input(pull=pull)
    def switch_to_output(self, value=False, drive_mode=digitalio.DriveMode.PUSH_PULL):
        self.uses += 1
        self.line.switch_to_output(value=value, drive_mode=drive_mode)
    direction = drive_mode = pull = None
    @property
    def value(self):
        self.uses += 1
        return self.line.value
    @value.setter
    def value(self, v):
        self.uses += 1
        self.line.value = v
scl = Counted(board.P1_0)
i2c = bitbangio.I2C(scl, board.P1_1)
attempt('unlocked', i2c.scan)
i2c.try_lock()
attempt('scan', i2c.scan)
attempt('probe', lambda: i2c.probe(0x50))
attempt('writeto', lambda: i2c.writeto(0x50, b'ab'))
attempt('readfrom', lambda: i2c.readfrom_into(0x50, bytearray(2)))
attempt('then', lambda: i2c.writeto_then_readfrom(0x50, b'a', bytearray(1)))
uses = scl.uses
attempt('empty read', lambda: i2c.readfrom_into(0x50, bytearray(4), start=2, end=2))
attempt('empty in', lambda: i2c.writeto_then_readfrom(0x50, b'a', bytearray(0)))
attempt('address', lambda: i2c.writeto(0x80, b''))
print('untouched', scl.uses == uses)
i2c.deinit()
attempt('deinit', i2c.scan)
attempt('scl kept', lambda: scl.line.value)
'''
        run = boot(self, code, [(4000, 'quit')])
        self.assertEqual(output(run), [
            'unlocked RuntimeError Function requires lock',
            'scan ok []',
            'probe ok False',
            'writeto OSError [Errno 19] No such device',
            'readfrom OSError [Errno 19] No such device',
            'then OSError [Errno 19] No such device',
            'empty read ValueError buffer length must be >= 1',
            'empty in ValueError in_buffer length must be >= 1',
            'address ValueError address must be 0-127',
            'untouched True',
            'deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.',
            # The program's own line is left to it.
            'scl kept ok True',
        ])
        self.assertEqual(run.status, 0, run.stderr)


# One EEPROM and one sensor, wired to I2C1's pins: busio reaches them
# through the chip's controller, bitbangio through the wires. The second
# bit-banged bus drives SDA through a Python look-alike of a DigitalInOut.
BOTH_WAYS = b'''import board, busio, bitbangio, digitalio, time
class Line:
    def __init__(self, pin):
        self.line = digitalio.DigitalInOut(pin)
        self.deinited = False
    def deinit(self):
        self.line.deinit()
        self.deinited = True
    def switch_to_input(self, pull=None):
        self.line.switch_to_input(pull=pull)
    def switch_to_output(self, value=False, drive_mode=digitalio.DriveMode.PUSH_PULL):
        self.line.switch_to_output(value=value, drive_mode=drive_mode)
    direction = drive_mode = pull = None
    @property
    def value(self):
        return self.line.value
    @value.setter
    def value(self, v):
        self.line.value = v
def read_all(bus):
    rom, registers = bytearray(24), bytearray(16)
    bus.writeto_then_readfrom(0x50, b'\\x08', rom)
    bus.writeto_then_readfrom(0x48, b'\\x00', registers)
    return rom, registers
hw = busio.I2C(board.P0_11, board.P0_12)
hw.try_lock()
hw.writeto(0x50, b'\\x10busio')
time.sleep(0.01)
hw_read = read_all(hw)
hw.deinit()
sw = bitbangio.I2C(board.P0_11, board.P0_12, frequency=100000)
sw.try_lock()
print(sw.scan())
sw_read = read_all(sw)
print(sw_read == hw_read, bytes(sw_read[0]), sw_read[1].hex())
sw.writeto(0x50, b'\\x20bitbang')
try:
    sw.writeto(0x51, b'')
except OSError as e:
    print(e)
sw.deinit()
time.sleep(0.01)
hw = busio.I2C(board.P0_11, board.P0_12)
hw.try_lock()
page = bytearray(7)
hw.writeto_then_readfrom(0x50, b'\\x20', page)
print(page)
hw.deinit()
look_alike = bitbangio.I2C(board.P0_11, Line(board.P0_12), frequency=100000)
look_alike.try_lock()
print(read_all(look_alike) == hw_read)
'''
I2C_PARTS = ('i2c-eeprom EEPROM bus=i2c1 scl=P0_11 sda=P0_12\n'
             'i2c-sensor TEMP bus=i2c1 scl=P0_11 sda=P0_12 temperature=21.5\n')


class I2CDevices(unittest.TestCase):
    def test_the_same_eeprom_and_sensor_through_busio_and_bitbangio(self):
        run = boot(self, BOTH_WAYS, [(4000, 'quit')], parts=I2C_PARTS)
        self.assertEqual(output(run), [
            '[72, 80]',
            # 21.5 degrees is 2150 hundredths (0x0866); register 15 is 0xA5.
            "True b'\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xffbusio\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff'"
            ' 0866' + '00' * 13 + 'a5',
            '[Errno 19] No such device',
            "bytearray(b'bitbang')",
            'True',
        ])
        # The bit-banged transfers show on the pins' trace line as the
        # controller's do on its own.
        lines = [detail for _, event, detail in run.events if event == 'i2c']
        self.assertIn('i2c1 0x50 w 10 62 75 73 69 6f', lines)
        self.assertIn('P0_11/P0_12 0x50 w 20 62 69 74 62 61 6e 67', lines)
        self.assertIn('P0_11/P0_12 0x51 w nack', lines)

    def test_clock_stretching_within_and_beyond_the_timeout_and_a_stuck_clock(self):
        code = ATTEMPT + b'''import board, bitbangio
def read(timeout):
    bus = bitbangio.I2C(board.P0_11, board.P0_12, frequency=100000, timeout=timeout)
    bus.try_lock()
    try:
        registers = bytearray(2)
        bus.writeto_then_readfrom(0x48, b'\\x0e', registers)
        return registers.hex()
    finally:
        bus.deinit()
attempt('patient', lambda: read(255))
attempt('hasty', lambda: read(20))
'''
        run = boot(self, code, [(3000, 'quit')], parts=I2C_PARTS)
        self.assertEqual(output(run), ['patient ok 00a5', 'hasty TimeoutError timeout too long'])
        # The sensor holds SCL low 50 µs after each of its acknowledges.
        held = [d for d in durations(run.pin_changes('P0_11'), 0) if d > 20]
        self.assertTrue(held and all(50 <= d < 52 for d in held), held)

        stuck = ATTEMPT + b'''import board, bitbangio, microcontroller
attempt('held', lambda: bitbangio.I2C(board.P1_0, board.P1_1))
microcontroller.delay_us(1000000)
attempt('let go', lambda: bitbangio.I2C(board.P1_0, board.P1_1).deinit())
'''
        run = boot(self, stuck, [(1500, 'part', 'STUCK release'), (3000, 'quit')],
                   parts='i2c-stuck STUCK scl=P1_0 sda=P1_1\n')
        self.assertEqual(output(run), ['held TimeoutError timeout too long', 'let go ok None'])

    def test_sigrok_decodes_the_bit_banged_transfers_from_the_vcd(self):
        code = b'''import board, bitbangio
bus = bitbangio.I2C(board.P0_11, board.P0_12, frequency=100000)
bus.try_lock()
bus.writeto(0x50, b'\\x20Hi!')
registers = bytearray(3)
bus.writeto_then_readfrom(0x48, b'\\x0f', registers)
print(registers.hex())
'''
        run = boot(self, code, [(3000, 'quit')], parts=I2C_PARTS, vcd=True)
        self.assertEqual(output(run), ['a50866'])
        proc = subprocess.run(['sigrok-cli', '-i', run.vcd_path, '-I', 'vcd', '-P', 'i2c:scl=P0_11:sda=P0_12'],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        decoded = [line.split(': ', 1)[1] for line in proc.stdout.splitlines()
                   if re.match(r'i2c-1: (Start repeat|Stop|Address|Data|ACK|NACK)', line)]
        self.assertEqual(decoded, [
            'Address write: 50', 'ACK', 'Data write: 20', 'ACK', 'Data write: 48', 'ACK',
            'Data write: 69', 'ACK', 'Data write: 21', 'ACK', 'Stop',
            'Address write: 48', 'ACK', 'Data write: 0F', 'ACK',
            'Start repeat', 'Address read: 48', 'ACK', 'Data read: A5', 'ACK', 'Data read: 08', 'ACK',
            'Data read: 66', 'NACK', 'Stop',
        ])


# The 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first), in the
# program and in the test.
CRC8 = b'''def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for i in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc
'''
_crc8 = {}
exec(CRC8.decode(), _crc8)
crc8 = _crc8['crc8']

ONEWIRE = b'''import board, onewireio, microcontroller, time
def write_byte(bus, byte):
    for i in range(8):
        bus.write_bit((byte >> i) & 1)
def read_bytes(bus, n):
    out = bytearray(n)
    for k in range(n):
        for i in range(8):
            if bus.read_bit():
                out[k] |= 1 << i
    return bytes(out)
''' + CRC8 + b'''
empty = onewireio.OneWire(board.P1_3)
print('nobody', empty.reset())
bus = onewireio.OneWire(board.P1_2)
print('present', not bus.reset())
write_byte(bus, 0x33)
rom = read_bytes(bus, 8)
print('rom', rom.hex(), crc8(rom[:7]) == rom[7])
def temperature():
    bus.reset()
    write_byte(bus, 0xCC)
    write_byte(bus, 0x44)
    began = time.monotonic_ns()
    while not bus.read_bit():
        pass
    took = (time.monotonic_ns() - began) // 1000000
    bus.reset()
    write_byte(bus, 0xCC)
    write_byte(bus, 0xBE)
    pad = read_bytes(bus, 9)
    raw = pad[0] | pad[1] << 8
    return (raw - 65536 if raw & 0x8000 else raw) / 16, crc8(pad[:8]) == pad[8], 745 <= took <= 760
print('first', temperature())
microcontroller.delay_us(1000000)
print('later', temperature())
bus.deinit()
bus.deinit()
try:
    bus.reset()
except ValueError as e:
    print(e)
'''


class OneWire(unittest.TestCase):
    def test_reset_presence_rom_and_a_conversion_with_the_slot_timing(self):
        parts = 'onewire-sensor SENSOR pin=P1_2 serial=0x00a1b2c3d4e5 temperature=21.3\n'
        run = boot(self, ONEWIRE, [(2500, 'part', 'SENSOR temperature=-10.5'), (6000, 'quit')], parts=parts)
        rom = bytes([0x28, 0xe5, 0xd4, 0xc3, 0xb2, 0xa1, 0x00])
        self.assertEqual(output(run), [
            'nobody True',
            'present True',
            # The family code, the serial number least significant byte first, the CRC.
            'rom %s%02x True' % (rom.hex(), crc8(rom)),
            # Sixteenths of a degree; a 12-bit conversion takes 750 ms.
            'first (21.3125, True, True)',
            'later (-10.5, True, True)',
            'Object has been deinitialized and can no longer be used. Create a new object.',
        ])
        wire = run.pin_changes('P1_2')
        lows = durations(wire, 0)
        # A reset holds the bus low 480 µs; the presence pulse comes 30 µs
        # after, for 120 µs. READ ROM (0x33, least significant bit first):
        # write-1 slots are low 6 µs, write-0 slots 60 µs.
        self.assertEqual(lows[:2], [480.0, 120.0])
        self.assertEqual(round((wire[2][0] - wire[1][0]) * 1000, 1), 30.0)
        self.assertEqual(lows[2:10], [6.0, 6.0, 60.0, 60.0, 6.0, 6.0, 60.0, 60.0])
        # The first ROM bit read is the family code's 0: the sensor holds
        # the 6 µs read pulse down to 30 µs.
        self.assertEqual(lows[10:12], [30.0, 30.0])
        self.assertEqual(run.pin_changes('P1_3'), [])  # nobody there: the bus only ever went low


TOUCH = b'''import board, touchio, microcontroller
pad = touchio.TouchIn(board.P1_3)
print('threshold', pad.threshold, pad.raw_value)
seen = []
for i in range(8):
    seen.append((pad.value, pad.raw_value))
    microcontroller.delay_us(250000)
print(seen)
pad.threshold = 0
print(pad.value)
'''


def float32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


class Touch(unittest.TestCase):
    def test_a_finger_on_and_off_across_the_timeline(self):
        timeline = [(1500, 'part', 'PAD touch'), (2000, 'part', 'PAD release'), (4000, 'quit')]
        run = boot(self, TOUCH, timeline, parts='touch-pad PAD pin=P1_3 pad-pf=10 finger-pf=10\n')
        lines = output(run)
        words = lines[0].split()
        threshold, raw = int(words[1]), int(words[2])
        self.assertEqual(threshold, int(float32(float32(raw * float32(1.05)) + 100)))
        seen = eval(lines[1])
        values = [value for value, _ in seen]
        # The program looks every 250 ms from about 1.05 s: touched from the
        # event at 1.5 s until 2 s.
        self.assertEqual(values, [False, False, True, True, False, False, False, False])
        for value, reading in seen:
            # The finger doubles the pad's 10 pF, and so the reading.
            self.assertAlmostEqual(reading / raw, 2.0 if value else 1.0, delta=0.02)
        self.assertEqual(lines[2], 'True')
        self.assertEqual([v for _, v in run.part_changes('PAD')], ['touched', 'released'])

    def test_a_reading_of_200_gives_310_and_readings_stop_at_10000(self):
        # 2.96 pF through 1 MOhm hold the pad 2.05 µs: 20 polls a cycle.
        code = b'''import board, touchio, microcontroller
pad = touchio.TouchIn(board.P1_3)
print(pad.threshold, pad.raw_value)
microcontroller.delay_us(1000000)
print(pad.raw_value, pad.value)
'''
        run = boot(self, code, [(1500, 'pin', 'P1_3 high'), (4000, 'quit')],
                   parts='touch-pad PAD pin=P1_3 pad-pf=2.96\n')
        # Held high from outside, the pad never flips: the reading stops.
        self.assertEqual(output(run), ['310 200', '10000 True'])

    def test_a_pin_without_a_resistor_and_wrong_thresholds(self):
        code = ATTEMPT + b'''import board, touchio, digitalio
attempt('down', lambda: touchio.TouchIn(board.P1_3))
attempt('up', lambda: touchio.TouchIn(board.P1_3, pull=digitalio.Pull.UP))
attempt('free again', lambda: digitalio.DigitalInOut(board.P1_3).deinit())
attempt('pull', lambda: touchio.TouchIn(board.P1_4, pull=1))
pad = touchio.TouchIn(board.P1_4, pull=digitalio.Pull.UP)
for value in (65536, -1):
    attempt(value, lambda: setattr(pad, 'threshold', value))
pad.threshold = 65535
print(pad.threshold, pad.value)
with pad:
    pass
attempt('deinit', lambda: pad.raw_value)
pad.deinit()
'''
        run = boot(self, code, [(3000, 'quit')], parts='touch-pad PAD pin=P1_4 to=supply\n')
        self.assertEqual(output(run), [
            'down ValueError No pulldown on pin; 1Mohm recommended',
            'up ValueError No pullup on pin; 1Mohm recommended',
            'free again ok None',
            'pull TypeError pull must be of type Pull or None, not int',
            '65536 ValueError threshold must be 0-65535',
            '-1 ValueError threshold must be 0-65535',
            '65535 False',
            'deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.',
        ])


if __name__ == '__main__':
    unittest.main()
