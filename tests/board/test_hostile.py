"""Programs that turn the board's objects against themselves: an argument
whose conversion deinitialises the object it is passed to, a bus line
written in Python that deinitialises its bus in the middle of a transfer,
and the hostile-call harness (tests/hostile) over the library and board
modules for a few seeds. Each must end in a clear exception, never a crash."""
import os
import sys
import unittest

from test_pins import output

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'hostile'))
import run_hostile  # noqa: E402

DEINIT = 'ValueError Object has been deinitialized and can no longer be used. Create a new object.'

# Killer(victim, v) converts to v (as an int, a float or a truth value)
# after it has deinitialised the victim.
ARGUMENT_DEINITS = b'''import board, busio, bitbangio, digitalio, onewireio, touchio

class Killer:
    def __init__(self, victim, value):
        self.victim = victim
        self.value = value
    def __int__(self):
        self.victim.deinit()
        return self.value
    __index__ = __int__
    def __float__(self):
        self.victim.deinit()
        return float(self.value)
    def __bool__(self):
        self.victim.deinit()
        return True

def attempt(make, call):
    obj = make()
    if hasattr(obj, 'try_lock'):
        obj.try_lock()
    try:
        call(obj)
        print('no error')
    except Exception as e:
        print(type(e).__name__, e)

P = lambda name: getattr(board, name)
i2c = lambda: busio.I2C(P('P2_8'), P('P2_7'))
spi = lambda: busio.SPI(P('P1_26'), MOSI=P('P1_29'), MISO=P('P1_28'))
uart = lambda: busio.UART(P('P2_14'), P('P2_16'), baudrate=9600, timeout=0.01)
bi2c = lambda: bitbangio.I2C(P('P1_12'), P('P1_13'))
bspi = lambda: bitbangio.SPI(P('P1_4'), P('P1_5'), P('P1_6'))
dio = lambda: digitalio.DigitalInOut(P('P0_5'))
attempt(i2c, lambda o: o.probe(Killer(o, 0x50)))
attempt(i2c, lambda o: o.writeto(Killer(o, 0x50), b'ab'))
attempt(i2c, lambda o: o.writeto_then_readfrom(0x48, b'\\0', bytearray(2), in_end=Killer(o, 2)))
attempt(spi, lambda o: o.configure(baudrate=Killer(o, 100000)))
attempt(spi, lambda o: o.write_readinto(b'abc', bytearray(3), out_end=Killer(o, 3)))
attempt(uart, lambda o: setattr(o, 'baudrate', Killer(o, 19200)))
attempt(uart, lambda o: setattr(o, 'timeout', Killer(o, 1)))
attempt(bi2c, lambda o: o.probe(Killer(o, 0x50)))
attempt(bi2c, lambda o: o.readfrom_into(0x50, bytearray(4), end=Killer(o, 2)))
attempt(bspi, lambda o: o.readinto(bytearray(3), write_value=Killer(o, 0)))
attempt(bspi, lambda o: o.write(b'ab', end=Killer(o, 2)))
attempt(lambda: onewireio.OneWire(P('P1_2')), lambda o: o.write_bit(Killer(o, 1)))
attempt(dio, lambda o: (o.switch_to_output(), setattr(o, 'value', Killer(o, 1))))
attempt(dio, lambda o: o.switch_to_output(Killer(o, 1)))
attempt(lambda: touchio.TouchIn(P('P1_3')), lambda o: setattr(o, 'threshold', Killer(o, 100)))

class Line:
    """A DigitalInOut look-alike that deinitialises its bus at its third level."""
    def __init__(self, pin):
        self.io = digitalio.DigitalInOut(pin)
        self.bus = None
        self.levels = 0
        self.deinited = False
        self.direction = self.drive_mode = self.pull = None
    def deinit(self):
        self.io.deinit()
    def switch_to_input(self, pull=None):
        self.io.switch_to_input(pull)
    def switch_to_output(self, value=False, drive_mode=digitalio.DriveMode.PUSH_PULL):
        self.io.switch_to_output(value, drive_mode)
    @property
    def value(self):
        return self.io.value
    @value.setter
    def value(self, level):
        self.levels += 1
        if self.levels == 3:
            self.bus.deinit()
        self.io.value = level

def line_bus(pin, make):
    def made():
        line = Line(P(pin))
        line.bus = make(line)
        return line.bus
    return made
attempt(line_bus('P1_13', lambda line: bitbangio.I2C(P('P1_12'), line)), lambda o: o.writeto(0x50, b'abc'))
attempt(line_bus('P1_5', lambda line: bitbangio.SPI(P('P1_4'), line, P('P1_6'))), lambda o: o.write(b'abcd'))
'''


class DeinitInTheMiddle(unittest.TestCase):
    def test_an_object_deinitialised_by_its_own_arguments_or_lines_raises(self):
        run = run_hostile.boot_program(self, ARGUMENT_DEINITS)
        self.assertEqual(output(run), [DEINIT] * 17, run.console + run.stderr)
        self.assertEqual(run.status, 0, run.stderr)


class Harness(unittest.TestCase):
    def test_hostile_calls_on_the_board_end_cleanly(self):
        failures = run_hostile.board_failures(seeds=range(1, 5), rounds=1500)
        self.assertEqual(failures, [])


if __name__ == '__main__':
    unittest.main()
