"""The hardware buses on the simulated board: busio.I2C, SPI and UART
programs against the bus devices of the parts file (an EEPROM, a sensor,
refusing and stuck devices, a NOR flash, loopbacks, UART wires and a host
pseudo-terminal), their timing in virtual time, and every error of busio."""
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from board import Board
from test_code import Program
from test_pins import boot, output

ERRORS_HEADER = b'''import board, busio, digitalio, time
def attempt(what, action):
    try:
        result = action()
        print(what, 'ok', result)
    except Exception as e:
        print(what, type(e).__name__, e)
'''


def bus_lines(run, kind):
    """The trace lines of one bus kind ('i2c', 'spi', 'uart'): [(ms, detail)]."""
    return [(t, detail) for t, event, detail in run.events if event == kind]


class I2CDevices(unittest.TestCase):
    PARTS = ('i2c-eeprom EE bus=i2c0\n'
             'i2c-sensor TEMP bus=i2c0 temperature=21.5\n'
             'i2c-nack BUSY bus=i2c0 address=0x30 at=data\n'
             'i2c-nack OFF bus=i2c0 address=0x31\n'
             'i2c-eeprom OTHER bus=i2c1 address=0x57\n')

    def test_scan_finds_exactly_the_attached_addresses_of_each_bus(self):
        code = b'''import board, busio
for scl, sda in ((board.P2_8, board.P2_7), (board.P0_12, board.P0_11), (board.P1_8, board.P1_7)):
    with busio.I2C(scl, sda) as i2c:
        i2c.try_lock()
        print([hex(a) for a in i2c.scan()], i2c.probe(0x50), i2c.probe(0x31))
'''
        run = boot(self, code, [(3000, 'quit')], parts=self.PARTS)
        # The swapped pair P0_12/P0_11 is controller 1's; the device that
        # refuses its address is as absent as no device at all.
        self.assertEqual(output(run), ["['0x30', '0x48', '0x50'] True False",
                                       "['0x57'] False False", '[] False False'])
        probes = [d for _, d in bus_lines(run, 'i2c') if d.startswith('i2c0')]
        self.assertEqual(len(probes), 112 + 2)
        self.assertIn('i2c0 0x50 w', probes)
        self.assertIn('i2c0 0x31 w nack', probes)

    def test_eeprom_pages_wrap_and_reads_run_on_across_pages_and_the_end(self):
        code = b'''import board, busio, time
i2c = busio.I2C(board.P2_8, board.P2_7)
i2c.try_lock()
def written(data):
    i2c.writeto(0x50, data)
    polls = 0
    while True:            # acknowledge polling: no answer during the write cycle
        try:
            i2c.writeto(0x50, b'')
            return polls
        except OSError:
            polls += 1
def read(address, n):
    out = bytearray(n)
    i2c.writeto_then_readfrom(0x50, bytes([address]), out)
    return list(out)
for page in range(0x10, 0x30, 8):
    written(bytes([page]) + bytes(range(page, page + 8)))
print(read(0x10, 32) == list(range(0x10, 0x30)))
print(written(bytes([0x06]) + bytes(range(100, 110))) > 0)
print(read(0, 8))
written(bytes([0xFE, 1, 2]))
print(read(0xFE, 4), read(0x10, 1))
current = bytearray(2)
i2c.readfrom_into(0x50, current)   # goes on from the address counter
print(list(current))
i2c.writeto(0x50, bytes([0x40, 7, 8, 9]), start=-2)
time.sleep(0.01)
print(read(0x08, 1))
'''
        run = boot(self, code, [(3000, 'quit')], parts=self.PARTS)
        self.assertEqual(output(run), ['True', 'True',
                                       '[102, 103, 104, 105, 106, 107, 108, 109]',
                                       '[1, 2, 102, 103] [16]', '[17, 18]', '[9]'])
        # start=-2: only the last two bytes went.
        self.assertIn('i2c0 0x50 w 08 09', [d for _, d in bus_lines(run, 'i2c')])

    def test_eeprom_and_sensor_keep_their_state_across_a_reset(self):
        code = b'''import board, busio, time
i2c = busio.I2C(board.P2_8, board.P2_7)
i2c.try_lock()
out = bytearray(1)
i2c.writeto_then_readfrom(0x50, b'\\x20', out)
t = bytearray(2)
i2c.writeto_then_readfrom(0x48, b'\\x00', t)
print(out[0], int.from_bytes(t, 'big'))
i2c.writeto(0x50, bytes([0x20, (out[0] + 1) & 0xFF]))
time.sleep(0.01)
'''
        run = boot(self, code, [(1500, 'part', 'TEMP temperature=-2.5'), (2000, 'reset'), (4000, 'quit')],
                   parts=self.PARTS)
        outputs = run.console.split(b'code.py output:\r\n')[1:]
        self.assertEqual([o.split(b'\r\n')[0] for o in outputs], [b'255 2150', b'0 65286'])

    def test_a_sensor_value_changed_by_the_timeline_is_read_by_the_program(self):
        code = b'''import board, busio, time
i2c = busio.I2C(board.P2_8, board.P2_7, frequency=400000)
i2c.try_lock()
def register(n, count=1):
    out = bytearray(count)
    i2c.writeto_then_readfrom(0x48, bytes([n]), out)
    return out
seen = []
while len(seen) < 3:
    t = register(0, 2)
    value = int.from_bytes(t, 'big')
    celsius = (value - 65536 if value & 0x8000 else value) / 100
    if not seen or seen[-1] != celsius:
        seen.append(celsius)
    time.sleep(0.05)
print(seen)
i2c.writeto(0x48, bytes([0x02, 0x7E, 0x11]))
i2c.writeto(0x48, bytes([0x00, 0xFF, 0xFF]))   # the temperature is read-only
print(list(register(0x02, 2)), hex(register(0x0F)[0]), list(register(0x0F, 3))[1:])
'''
        run = boot(self, code, [(1500, 'part', 'TEMP temperature=31.25'), (2000, 'part', 'TEMP temperature=-4'),
                                (4000, 'quit')], parts=self.PARTS)
        self.assertEqual(output(run), ['[21.5, 31.25, -4.0]', '[126, 17] 0xa5 [254, 112]'])

    def test_a_stuck_bus_ends_each_call_with_the_error_within_the_timeout(self):
        code = b'''import board, busio, time
i2c = busio.I2C(board.P2_8, board.P2_7, timeout=800)
i2c.try_lock()
for attempt in range(2):
    try:
        i2c.writeto(0x50, b'\\x00')
        print('written')
    except OSError as e:
        print('OSError', e.errno)
    print(i2c.probe(0x50), i2c.scan())
    time.sleep(1)
'''
        run = boot(self, code, [(1500, 'part', 'STUCK release'), (4000, 'quit')],
                   parts='i2c-stuck STUCK bus=i2c0\ni2c-eeprom EE bus=i2c0\n')
        self.assertEqual(output(run), ['OSError 5', 'False []', 'written', "True [80]"])
        timeouts = [t for t, d in bus_lines(run, 'i2c') if d == 'i2c0 timeout']
        self.assertEqual(len(timeouts), 1 + 1 + 112)
        # Each attempt gives up 0.8 ms after the last, on the bus's timeout.
        gaps = {round(b - a, 3) for a, b in zip(timeouts[1:], timeouts[2:])}
        self.assertEqual(gaps, {0.8})

    def test_every_i2c_error_with_its_text(self):
        code = ERRORS_HEADER + b'''i2c = busio.I2C(board.P2_8, board.P2_7)
attempt('scan unlocked', i2c.scan)
attempt('write unlocked', lambda: i2c.writeto(0x50, b'x'))
print(i2c.try_lock(), i2c.try_lock())
attempt('empty read', lambda: i2c.readfrom_into(0x50, bytearray(0)))
attempt('empty in_buffer', lambda: i2c.writeto_then_readfrom(0x50, b'x', bytearray(4), in_start=3, in_end=1))
attempt('empty write', lambda: i2c.writeto(0x50, b''))
attempt('absent', lambda: i2c.writeto(0x51, b''))
attempt('refused data', lambda: i2c.writeto(0x30, b'abc'))
attempt('address', lambda: i2c.probe(128))
attempt('not a buffer', lambda: i2c.writeto(0x50, 5))
attempt('pin in use', lambda: busio.I2C(board.P2_8, board.P2_7))
attempt('other pair, same controller', lambda: busio.I2C(board.P0_31, board.P0_30))
attempt('pins on two ports', lambda: busio.I2C(board.P0_18, board.P2_17))
attempt('one pin twice', lambda: busio.I2C(board.P0_11, board.P0_11))
attempt('not a pin', lambda: busio.I2C(1, board.P0_11))
i2c.unlock()
attempt('unlocked again', lambda: i2c.probe(0x50))
i2c.deinit()
i2c.deinit()
attempt('after deinit', i2c.scan)
attempt('lock after deinit', i2c.try_lock)
attempt('again', lambda: busio.I2C(board.P2_8, board.P2_7).deinit())
'''
        run = boot(self, code, [(3000, 'quit')], parts=self.PARTS)
        deinit = 'ValueError Object has been deinitialized and can no longer be used. Create a new object.'
        self.assertEqual(output(run), [
            'scan unlocked RuntimeError Function requires lock',
            'write unlocked RuntimeError Function requires lock',
            'True True',
            'empty read ValueError buffer length must be >= 1',
            'empty in_buffer ValueError in_buffer length must be >= 1',
            'empty write ok None',
            'absent OSError [Errno 5] Input/output error',
            'refused data OSError [Errno 5] Input/output error',
            'address ValueError address must be 0-127',
            "not a buffer TypeError object with buffer protocol required",
            'pin in use ValueError P2_8 in use',
            'other pair, same controller ValueError I2C in use',
            'pins on two ports ValueError Invalid pins',
            'one pin twice ValueError Invalid pins',
            'not a pin TypeError scl must be of type Pin, not int',
            'unlocked again RuntimeError Function requires lock',
            'after deinit ' + deinit,
            'lock after deinit ' + deinit,
            'again ok None',
        ])


class SPIDevices(unittest.TestCase):
    PARTS = 'spi-flash FLASH bus=spi1 cs=P1_27 size=2M\nspi-loopback LOOP bus=spi2\n'
    FLASH = b'''import board, busio, digitalio
spi = busio.SPI(board.P1_26, MOSI=board.P1_29, MISO=board.P1_28)
cs = digitalio.DigitalInOut(board.P1_27)
cs.switch_to_output(True)
spi.try_lock()
spi.configure(baudrate=10_000_000)
def command(out, n=0):
    cs.value = False
    spi.write(bytes(out))
    data = bytearray(n)
    if n:
        spi.readinto(data)
    cs.value = True
    return data
def wait():
    polls = 0
    while command([0x05], 1)[0] & 1:
        polls += 1
    return polls
'''

    def test_flash_identity_erase_program_and_read(self):
        code = self.FLASH + b'''print(command([0x9F], 3).hex(), spi.frequency)
command([0x02, 0, 0, 0, 1])                 # not enabled: ignored
command([0x06]); print(command([0x05], 1)[0])
command([0x20, 0x00, 0x10, 0x00]); print(wait() > 0)
command([0x06]); command([0x02, 0x00, 0x10, 0xFC] + list(b'across a page'))
wait()
print(bytes(command([0x03, 0x00, 0x10, 0xFC], 4)), bytes(command([0x0B, 0x00, 0x10, 0x00, 0], 9)))
command([0x06]); command([0x02, 0x00, 0x10, 0x00, 0x0F])   # bits only go from 1 to 0
wait()
print(command([0x03, 0x00, 0x10, 0x00], 1).hex(), command([0x03, 0x1F, 0xFF, 0xFF], 2).hex())
spi.configure(baudrate=10_000_000, phase=1)
print(command([0x9F], 3).hex())
'''
        run = boot(self, code, [(3000, 'quit')], parts=self.PARTS)
        self.assertEqual(output(run), ['ef4015 10000000', '2', 'True',
                                       "b'acro' b'ss a page'", '03 ffff', 'ffffff'])
        transfers = [d for _, d in bus_lines(run, 'spi')]
        self.assertEqual(transfers[:2], ['spi1 9f -> ff', 'spi1 00 00 00 -> ef 40 15'])

    def test_flash_contents_outlive_a_reset(self):
        code = self.FLASH + b'''print(command([0x03, 0, 0, 0], 2).hex())
command([0x06]); command([0x02, 0, 0, 0, 0x42])
wait()
'''
        run = boot(self, code, [(2000, 'reset'), (4000, 'quit')], parts=self.PARTS)
        outputs = run.console.split(b'code.py output:\r\n')[1:]
        self.assertEqual([o.split(b'\r\n')[0] for o in outputs], [b'ffff', b'42ff'])

    def test_loopback_transfers_and_every_spi_error(self):
        code = ERRORS_HEADER + b'''spi = busio.SPI(board.P2_2, board.P2_4, board.P2_3)
print(spi.frequency)
attempt('configure unlocked', lambda: spi.configure())
attempt('write unlocked', lambda: spi.write(b'x'))
print(spi.try_lock(), spi.try_lock())
spi.configure(baudrate=250000, polarity=1, phase=1)
print(spi.frequency)
back = bytearray(6)
spi.write_readinto(b'abcdef', back, out_start=1, in_end=5)
print(back)
spi.readinto(back, write_value=0x55)
print(back)
t = time.monotonic_ns()
spi.write(bytes(1000))
print(abs((time.monotonic_ns() - t) / 1e6 - 32) < 1.5)
attempt('unequal', lambda: spi.write_readinto(b'1234', bytearray(3)))
attempt('bits 16', lambda: spi.configure(bits=16))
attempt('polarity 2', lambda: spi.configure(polarity=2))
attempt('phase -1', lambda: spi.configure(phase=-1))
attempt('baudrate 0', lambda: spi.configure(baudrate=0))
attempt('baudrate too high', lambda: spi.configure(baudrate=100_000_000))
print(spi.frequency)
spi.configure(bits=9)
attempt('odd bytes of 9 bits', lambda: spi.write(b'abc'))
spi.write(b'ab')
attempt('clock only', lambda: busio.SPI(board.P2_27))
attempt('no MISO', lambda: busio.SPI(board.P2_27, board.P2_28))
attempt('no MOSI', lambda: busio.SPI(board.P2_27, MISO=board.P2_28))
attempt('wrong pins', lambda: busio.SPI(board.P2_27, board.P2_28, board.P0_29))
attempt('clock in use', lambda: busio.SPI(board.P2_2, board.P2_28, board.P2_29))
spi.deinit()
attempt('after deinit', lambda: spi.write(b'x'))
attempt('frequency after deinit', lambda: spi.frequency)
print(spi.try_lock())
with busio.SPI(board.P2_2, board.P2_4, board.P2_3) as again:
    print(again.frequency)
'''
        run = boot(self, code, [(3000, 'quit')], parts=self.PARTS)
        deinit = 'ValueError Object has been deinitialized and can no longer be used. Create a new object.'
        self.assertEqual(output(run), [
            '0',
            'configure unlocked RuntimeError Function requires lock',
            'write unlocked RuntimeError Function requires lock',
            'True True',
            '250000',
            "bytearray(b'bcdef\\x00')",
            "bytearray(b'UUUUUU')",
            'True',  # 8000 bits at 250 kHz: 32 ms
            'unequal ValueError buffer slices must be of equal length',
            'bits 16 ValueError bits must be 8-9',
            'polarity 2 ValueError polarity must be 0-1',
            'phase -1 ValueError phase must be 0-1',
            'baudrate 0 ValueError baudrate out of range',
            'baudrate too high ValueError baudrate out of range',
            '250000',
            'odd bytes of 9 bits OSError [Errno 5] Input/output error',
            'clock only ValueError Must provide MISO or MOSI pin',
            'no MISO NotImplementedError SPI needs MOSI, MISO, and SCK',
            'no MOSI NotImplementedError SPI needs MOSI, MISO, and SCK',
            'wrong pins ValueError Invalid pins',
            'clock in use ValueError P2_2 in use',
            'after deinit ' + deinit,
            'frequency after deinit ' + deinit,
            'True',
            '0',
        ])
        self.assertEqual([d for _, d in bus_lines(run, 'spi')][-1], 'spi2 61 00 -> 61 00')  # one 9-bit character


class UARTs(unittest.TestCase):
    def test_loopback_at_several_rates_and_frame_formats_takes_the_frames_time(self):
        # (baud, parity, stop, bits per frame)
        cases = ((9600, None, 1, 10), (19200, 'EVEN', 2, 12), (115200, 'ODD', 1, 11), (921600, None, 2, 11))
        code = b'''import board, busio, time
for baud, parity, stop in %r:
    p = getattr(busio.UART.Parity, parity) if parity else None
    with busio.UART(board.P2_14, board.P2_16, baudrate=baud, parity=p, stop=stop,
                    receiver_buffer_size=256) as u:
        data = bytes(range(200))
        t = time.monotonic_ns()
        u.write(data)
        back = u.read(200)
        print(back == data, (time.monotonic_ns() - t) // 1000)
''' % (tuple(c[:3] for c in cases),)
        run = boot(self, code, [(4000, 'quit')], parts='uart-loopback LOOP bus=uart1\n')
        lines = output(run)
        self.assertEqual(len(lines), len(cases))
        for (baud, _, _, bits), line in zip(cases, lines):
            same, micros = line.split()
            self.assertEqual(same, 'True')
            # The rate the divider of the 7.3728 MHz clock makes, 200 frames.
            actual = 7372800 / round(7372800 / baud)
            expected = 200 * bits * 1e6 / actual
            self.assertAlmostEqual(int(micros), expected, delta=expected * 0.01 + 1000)

    def test_mismatched_formats_fail_and_the_baudrate_setter_applies(self):
        code = ERRORS_HEADER + b'''a = busio.UART(board.P1_9, board.P1_10, baudrate=9600, timeout=0.2)
b = busio.UART(board.P3_0, board.P3_1, baudrate=19200, timeout=0.2)
a.write(b'x')
time.sleep(0.01)
attempt('rates differ', lambda: b.read(1))
a.baudrate = 19200
print(a.baudrate)
a.write(b'y')
print(b.read(1))
c = busio.UART(board.P2_14, board.P2_16, parity=busio.UART.Parity.EVEN, baudrate=19200)
c.deinit()
b.deinit()
b = busio.UART(board.P3_0, board.P3_1, baudrate=19200, parity=busio.UART.Parity.ODD, timeout=0.2)
a.write(b'z')
time.sleep(0.01)
attempt('no parity against odd', lambda: b.read(1))
print(b.in_waiting, busio.UART.Parity.EVEN)
'''
        run = boot(self, code, [(3000, 'quit')], parts='uart-wire W bus=uart2 to=uart3\n')
        self.assertEqual(output(run), ['rates differ RuntimeError UART read error', '19200', "b'y'",
                                       'no parity against odd RuntimeError UART read error',
                                       '0 busio.UART.Parity.EVEN'])
        self.assertEqual([d for _, d in bus_lines(run, 'uart') if 'error' in d],
                         ['uart3 rx-framing-error', 'uart3 rx-framing-error'])

    def test_readline_and_read_wait_for_the_timeout_and_lose_nothing(self):
        code = ERRORS_HEADER + b'''u = busio.UART(board.P2_14, board.P2_16, baudrate=57600, timeout=0.5)
u.write(b'first line\\nsecond')
print(u.readline())
t = time.monotonic()
attempt('read 8 of 6', lambda: u.read(8))
print(round(time.monotonic() - t, 2), u.in_waiting)
print(u.read(6))
u.write(b'abc')
attempt('readline', u.readline)
print(round(time.monotonic() - t, 2))
u.write(b'x' * 100)
time.sleep(0.1)
print(u.in_waiting)
u.reset_input_buffer()
print(u.in_waiting)
u.timeout = 0
attempt('nothing now', lambda: u.read(1))
'''
        run = boot(self, code, [(4000, 'quit')], parts='uart-loopback LOOP bus=uart1\n')
        self.assertEqual(output(run), ["b'first line\\n'", 'read 8 of 6 RuntimeError UART transaction timeout',
                                       '0.5 6', "b'second'", 'readline RuntimeError UART transaction timeout',
                                       '1.0', '64', '0', 'nothing now RuntimeError UART transaction timeout'])

    def test_a_timeout_after_part_of_a_line_or_a_long_read_keeps_every_byte(self):
        # A 16-byte ring (and the 8-byte FIFO behind it) holds up to 24 bytes
        # while the program writes.
        code = ERRORS_HEADER + b'''u = busio.UART(board.P2_14, board.P2_16, baudrate=115200, timeout=0.2,
               receiver_buffer_size=16)
def sent(data):
    u.write(data)
    time.sleep(0.01)
sent(b'abc')
attempt('half a line', u.readline)
print(u.in_waiting)
sent(b'def\\nnext')
print(u.readline(), u.in_waiting)
sent(b'-' * 15 + b'\\n')
print(u.readline())
sent(b'=' * 20)
print(u.readline(), u.in_waiting)
sent(b'0123456789')
print(u.readline(4), u.readline(4), u.read(2))
sent(bytes(range(20)))
print(u.read() == bytes(range(20)), u.in_waiting)
u.write(bytes(range(22)))
print(u.read(18) == bytes(range(18)))
attempt('read 10 of 4', lambda: u.read(10))
print(u.read(4) == bytes(range(18, 22)))
u.write(bytes(range(20)))
print(u.read(30) == bytes(range(20)), u.in_waiting)
attempt('nothing at all', u.read)
'''
        run = boot(self, code, [(4000, 'quit')], parts='uart-loopback LOOP bus=uart1\n')
        self.assertEqual(output(run), [
            'half a line RuntimeError UART transaction timeout', '3',
            "b'abcdef\\n' 4",
            "b'next---------------\\n'",
            "b'====================' 0",
            "b'0123' b'4567' b'89'",
            'True 0',
            'True', 'read 10 of 4 RuntimeError UART transaction timeout', 'True',
            'True 0',
            'nothing at all RuntimeError UART transaction timeout',
        ])
        self.assertFalse([d for _, d in bus_lines(run, 'uart') if 'overrun' in d])

    def test_a_full_ring_fills_the_fifo_then_drops_and_flow_control_drops_nothing(self):
        code = b'''import board, busio, time
def exchange(flow):
    pins = dict(rts=board.P1_11, cts=board.P1_12) if flow else {}
    a = busio.UART(board.P1_9, board.P1_10, baudrate=115200, **pins)
    pins = dict(rts=board.P3_2, cts=board.P3_3) if flow else {}
    b = busio.UART(board.P3_0, board.P3_1, baudrate=115200, receiver_buffer_size=16, timeout=0.1, **pins)
    a.write(bytes(range(26)))
    time.sleep(0.1)
    got = [b.in_waiting, b.read(16)]
    try:
        got.append(b.read(10))
    except RuntimeError as e:
        got += [str(e), b.read(8), b.in_waiting]
    a.deinit()
    b.deinit()
    return got
print(exchange(False))
print(exchange(True))
'''
        run = boot(self, code, [(3000, 'quit')], parts='uart-wire W bus=uart2 to=uart3\n')
        first, second = bytes(range(16)), bytes(range(16, 24))
        self.assertEqual(output(run), [repr([16, first, 'UART read error', second, 0]),
                                       repr([16, first, bytes(range(16, 26))])])
        # Without flow control the 16 in the ring and 8 in the FIFO are all
        # that is kept; with it, the sender waits instead.
        overruns = [d for _, d in bus_lines(run, 'uart') if d == 'uart3 rx-overrun']
        self.assertEqual(len(overruns), 26 - 16 - 8)

    def test_two_uarts_at_once_keep_their_bytes_apart(self):
        code = b'''import board, busio
one = busio.UART(board.P2_14, board.P2_16, baudrate=38400)
two = busio.UART(board.P1_9, board.P1_10, baudrate=38400)
three = busio.UART(board.P3_0, board.P3_1, baudrate=38400)
one.write(b'one')
two.write(b'from two')
three.write(b'from three')
print(one.read(3), three.read(8), two.read(10), one.in_waiting, two.in_waiting, three.in_waiting)
one.deinit()
two.write(b'still')
print(three.read(5))
'''
        run = boot(self, code, [(3000, 'quit')],
                   parts='uart-loopback LOOP bus=uart1\nuart-wire W bus=uart2 to=uart3\n')
        self.assertEqual(output(run), ["b'one' b'from two' b'from three' 0 0 0", "b'still'"])
        # A running UART's TX line idles high.
        self.assertEqual(run.pin_changes('P2_14')[0][1], 1)

    def test_every_uart_error_with_its_text_and_failed_constructions_free_their_pins(self):
        code = ERRORS_HEADER + b'''P = (board.P2_14, board.P2_16)
attempt('only tx', lambda: busio.UART(board.P2_14))
attempt('only rx', lambda: busio.UART(rx=board.P2_16))
attempt('neither', lambda: busio.UART())
attempt('tx is rx', lambda: busio.UART(board.P2_14, board.P2_14))
attempt('rts is tx', lambda: busio.UART(*P, rts=board.P2_14, cts=board.P2_15))
attempt('wrong pair', lambda: busio.UART(board.P2_14, board.P1_10))
attempt('bits 7', lambda: busio.UART(*P, bits=7))
attempt('bits 4', lambda: busio.UART(*P, bits=4))
attempt('stop 3', lambda: busio.UART(*P, stop=3))
attempt('buffer 0', lambda: busio.UART(*P, receiver_buffer_size=0))
attempt('timeout 101', lambda: busio.UART(*P, timeout=101))
attempt('parity', lambda: busio.UART(*P, parity=1))
attempt('cts alone', lambda: busio.UART(*P, cts=board.P2_13))
attempt('rs485', lambda: busio.UART(*P, rs485_dir=board.P2_13))
attempt('rs485 invert', lambda: busio.UART(*P, rs485_invert=True))
attempt('baudrate', lambda: busio.UART(*P, baudrate=5_000_000))
u = busio.UART(*P, timeout=0.5, receiver_buffer_size=100)
print(u.baudrate, u.timeout)
u.timeout = 1.7
print(u.timeout)
attempt('timeout 100.5', lambda: setattr(u, 'timeout', 100.5))
attempt('timeout -1', lambda: setattr(u, 'timeout', -1))
attempt('baudrate 31250', lambda: setattr(u, 'baudrate', 31250))
u.baudrate = 115200
print(u.baudrate)
attempt('in use', lambda: busio.UART(*P))
u.deinit()
u.deinit()
attempt('after deinit', lambda: u.read(1))
attempt('in_waiting after deinit', lambda: u.in_waiting)
with busio.UART(*P) as again:
    print(again.baudrate, again.timeout)
'''
        run = boot(self, code, [(3000, 'quit')])
        deinit = 'ValueError Object has been deinitialized and can no longer be used. Create a new object.'
        self.assertEqual(output(run), [
            'only tx NotImplementedError UART needs TX & RX',
            'only rx NotImplementedError UART needs TX & RX',
            'neither ValueError tx and rx cannot both be None',
            'tx is rx ValueError Invalid pins',
            'rts is tx ValueError Invalid pins',
            'wrong pair ValueError Invalid pins',
            'bits 7 ValueError bits must be 8',
            'bits 4 ValueError bits must be 5-9',
            'stop 3 ValueError stop must be 1-2',
            'buffer 0 ValueError receiver_buffer_size must be 1-65535',
            'timeout 101 ValueError timeout must be 0-100',
            'parity TypeError parity must be of type Parity or None, not int',
            'cts alone ValueError Both RX and TX required for flow control',
            'rs485 NotImplementedError RS485',
            'rs485 invert NotImplementedError RS485',
            'baudrate RuntimeError UART init failed',
            '9600 0.5',
            '1.0',
            'timeout 100.5 ValueError Timeout must be < 100 seconds',
            'timeout -1 ValueError timeout must be 0-100',
            'baudrate 31250 ValueError Invalid baudrate',
            '115200',
            'in use ValueError P2_14 in use',
            'after deinit ' + deinit,
            'in_waiting after deinit ' + deinit,
            '9600 1.0',
        ])


class BusParts(unittest.TestCase):
    def test_a_wrong_bus_part_or_command_stops_the_simulator_and_says_why(self):
        cases = (
            ('i2c-eeprom E\n', [], 'parts.txt:1: i2c-eeprom E: bus= or scl= and sda= are required'),
            ('i2c-eeprom E bus=i2c3\n', [], 'bus= takes i2c0|i2c1|i2c2'),
            ('i2c-eeprom E bus=i2c0 address=0x80\n', [], 'address= takes a number from 0 to 127'),
            ('i2c-eeprom E bus=i2c0\ni2c-sensor S bus=i2c0 address=0x50\n', [],
             'parts.txt:2: i2c-sensor S: another device answers 0x50 on i2c0'),
            ('i2c-nack N bus=i2c0\n', [], 'i2c-nack N: address= is required'),
            ('spi-flash F bus=spi0 size=3M\n', [], 'size= must be a power of two'),
            ('spi-flash F bus=spi0 cs=P9_9\n', [], "no pin named 'P9_9'"),
            ('uart-loopback L bus=uart1\nuart-wire W bus=uart2 to=uart1\n', [],
             'parts.txt:2: uart-wire W: uart1 is wired to something else already'),
            ('uart-wire W bus=uart2 to=uart2\n', [], 'to= must name another UART'),
            ('uart-pty P bus=uart0\n', [], 'uart-pty P: a pseudo-terminal needs --real-time'),
            ('i2c-sensor S bus=i2c0\n', [(10, 'part', 'S temperature=hot')],
             'timeline.txt:1: S (i2c-sensor) takes temperature=<degrees from -327.68 to 327.67>'),
            ('i2c-stuck S bus=i2c0\n', [(10, 'part', 'S stick')], 'S (i2c-stuck) takes hold release'),
        )
        for parts, events, message in cases:
            with self.subTest(parts=parts, events=events):
                run = Board(parts=parts).run(events + [(1000, 'quit')])
                self.assertEqual(run.status, 2)
                self.assertIn(message, run.stderr.decode())


class HostTerminal(unittest.TestCase):
    EXAMPLE = os.path.join(os.path.dirname(__file__), '..', '..', 'sim', 'examples', 'buses')

    def test_the_example_talks_to_a_script_on_the_host_over_a_pseudo_terminal(self):
        # Real time: the script on the host keeps its own time.
        folder = tempfile.mkdtemp(prefix='korvane-pty-')
        self.addCleanup(subprocess.run, ['rm', '-rf', folder])
        link = os.path.join(folder, 'uart')
        with open(os.path.join(self.EXAMPLE, 'parts.txt')) as f:
            parts = f.read().replace('link=/tmp/korvane-uart', 'link=' + link)
        with open(os.path.join(self.EXAMPLE, 'code.py'), 'rb') as f:
            code = f.read()
        heard = []

        def host():
            for _ in range(400):
                if os.path.exists(link):
                    break
                time.sleep(0.01)
            proc = subprocess.run([sys.executable, os.path.join(self.EXAMPLE, 'host.py'), link, '--once'],
                                  capture_output=True, text=True, timeout=20)
            heard.append(proc.stdout)

        helper = threading.Thread(target=host)
        helper.start()
        image = Program(self, {'/code.py': code}).image
        run = Board(flash=image.path, parts=parts, extra_args=['--real-time']).run([(4000, 'quit')])
        helper.join()
        self.assertEqual(run.status, 0, run.stderr)
        lines = output(run)
        self.assertEqual(lines[:2], ['temperature 23.75 C', 'flash ef4014'])
        self.assertEqual(lines[-1], "the host says b'hello, board\\n'")
        self.assertIn('board: temperature 23.75 C, flash ef4014', heard[0])
        self.assertIn(b'[sim] uart2 on /dev/pts/', run.stderr)


if __name__ == '__main__':
    unittest.main()
