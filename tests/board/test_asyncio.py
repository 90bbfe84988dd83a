"""asyncio and select on the simulated board, in virtual time: with the
package copied to /lib as a user copies it, a program blinks LED0 while it
reads lines from the console, another does the same with select.poll alone,
tasks echo lines of the USB data channel, a UART's lines are read while LED0
blinks, poll follows a UART's bytes on the wire and the console's output
streams are writable;
Ctrl-C ends a wait on the console; an error nobody awaited is reported with
its traceback; many suspended tasks survive collections on the board's heap;
and each run starts with no task context left from the one before."""
import os
import re
import unittest

from board import Board
from test_code import DONE, HEADER, Program
from test_repl import BANNER

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'python', 'lib', 'asyncio')


def with_package(files):
    files = dict(files)
    for name in sorted(os.listdir(PACKAGE)):
        if name.endswith('.py'):
            with open(os.path.join(PACKAGE, name), 'rb') as f:
                files['/lib/asyncio/' + name] = f.read()
    return files


def boot(test, code, timeline, parts=None):
    image = Program(test, with_package({'/code.py': code})).image
    return Board(flash=image.path, parts=parts).run(timeline)


def output(run):
    start = run.console.index(HEADER) + len(HEADER)
    return run.console[start:run.console.index(DONE, start)].decode().split('\r\n')[:-1]


def intervals(changes):
    return [b[0] - a[0] for a, b in zip(changes, changes[1:])]


def assert_blinks(test, changes, count, on_ms, off_ms):
    """LED0 went on and off `count` times, each within a millisecond of the
    times asked for (the tick is 1/1024 s)."""
    test.assertEqual([value for _, value in changes], ['on', 'off'] * count)
    for measured, wanted in zip(intervals(changes), [on_ms, off_ms] * count):
        test.assertLessEqual(abs(measured - wanted), 1.1, intervals(changes))


# The start of a program that blinks LED0 in one task (lit for on_ms, dark
# for off_ms, n times) and tells the milliseconds since it started.
BLINKER = b'''import asyncio, board, digitalio
led = digitalio.DigitalInOut(board.LED0)
led.switch_to_output(True)
t0 = asyncio.ticks()

def now():
    return asyncio.ticks_diff(asyncio.ticks(), t0)

async def blink(n, on_ms, off_ms):
    for i in range(n):
        led.value = False
        await asyncio.sleep_ms(on_ms)
        led.value = True
        await asyncio.sleep_ms(off_ms)
'''

BLINK_AND_READ = BLINKER + b'''import sys

async def echo():
    reader = asyncio.StreamReader(sys.stdin)
    while True:
        line = await reader.readline()
        print("got", repr(line), now())
        if line.strip() == "quit":
            return "echo done"

async def main():
    return await asyncio.gather(blink(6, 200, 300), echo())

print("start", now())
print(asyncio.run(main()), now())
'''

POLL_AND_TOGGLE = b'''import board, digitalio, select, supervisor, sys
led = digitalio.DigitalInOut(board.LED0)
led.switch_to_output(True)
poller = select.poll()
poller.register(sys.stdin, select.POLLIN)

def diff(a, b):
    return ((a - b + 0x10000000) & 0x1FFFFFFF) - 0x10000000

start = supervisor.ticks_ms()
toggle_at = (start + 250) & 0x1FFFFFFF
text = ""
while not text.endswith("."):
    wait = max(0, diff(toggle_at, supervisor.ticks_ms()))
    for stream, events in poller.ipoll(wait):
        text += stream.read(1)
        print("read", repr(text[-1]), events, diff(supervisor.ticks_ms(), start))
    if diff(supervisor.ticks_ms(), toggle_at) >= 0:
        led.value = not led.value
        toggle_at = (toggle_at + 250) & 0x1FFFFFFF
print("text", repr(text))
'''


class Concurrency(unittest.TestCase):
    def test_a_task_blinks_led0_while_another_reads_console_lines(self):
        run = boot(self, BLINK_AND_READ, [(1500, 'bytes', b'hello\r'), (2600, 'bytes', b'quit\r'), (6000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        lines = output(run)
        self.assertEqual(lines[0], 'start 0')
        # Each line is read as its last byte arrives, the blinking goes on
        # meanwhile, and run() returns once both tasks have ended.
        led = run.part_changes('LED0')
        got = [re.fullmatch(r"got '(\w+)\\n' (\d+)", line) for line in lines[1:3]]
        self.assertTrue(all(got), lines)
        self.assertEqual([m.group(1) for m in got], ['hello', 'quit'])
        for m, arrival in zip(got, (1500, 2600)):
            self.assertLessEqual(abs(led[0][0] + int(m.group(2)) - arrival), 2, (lines, led))
        self.assertEqual(lines[3], "[None, 'echo done'] 3000")
        assert_blinks(self, led, 6, 200, 300)

    def test_select_poll_waits_for_console_bytes_between_led_toggles(self):
        run = boot(self, POLL_AND_TOGGLE, [(1400, 'bytes', b'ab'), (2000, 'bytes', b'c.'), (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        lines = output(run)
        led = run.part_changes('LED0')
        # The bytes come as they arrive, two of them in one wait each time;
        # the LED toggles every 250 ms meanwhile (its last change is the
        # pin's release as the program ends).
        start = led[0][0] - 250
        reads = [re.fullmatch(r"read '(.)' 1 (\d+)", line) for line in lines[:4]]
        self.assertTrue(all(reads), lines)
        self.assertEqual(''.join(m.group(1) for m in reads), 'abc.')
        for m, arrival in zip(reads, (1400, 1400, 2000, 2000)):
            self.assertLessEqual(abs(int(m.group(2)) - (arrival - start)), 2, (lines, led))
        self.assertEqual(lines[4:], ["text 'abc.'"])
        self.assertEqual([value for _, value in led], ['on', 'off', 'on', 'off'])
        for measured in intervals(led[:-1]):
            self.assertLessEqual(abs(measured - 250), 1.1, intervals(led))
        self.assertLessEqual(abs(led[-1][0] - 2000), 2, led)

    def test_ctrl_c_ends_a_wait_on_the_console(self):
        code = b'''import asyncio, sys
async def main():
    print("waiting")
    await asyncio.StreamReader(sys.stdin).readline()
asyncio.run(main())
'''
        run = boot(self, code, [(2000, 'bytes', b'\x03'), (3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        text = run.console.decode()
        self.assertIn('waiting\r\nTraceback (most recent call last):\r\n', text)
        self.assertIn('KeyboardInterrupt: \r\n', text)


class DataChannel(unittest.TestCase):
    def test_tasks_echo_lines_of_the_usb_data_channel_while_another_ticks(self):
        code = b'''import asyncio, usb_cdc
t0 = asyncio.ticks()
async def echo():
    reader = asyncio.StreamReader(usb_cdc.data)
    writer = asyncio.StreamWriter(usb_cdc.data)
    for i in range(2):
        line = await reader.readline()
        writer.write(b"echo %d " % asyncio.ticks_diff(asyncio.ticks(), t0) + line)
        await writer.drain()
    return "echoed"
async def tick():
    for i in range(4):
        await asyncio.sleep_ms(250)
        print("tick", i)
async def main():
    print(await asyncio.gather(echo(), tick()))
asyncio.run(main())
'''
        image = Program(self, with_package({
            '/boot.py': b'import storage, usb_cdc\nstorage.disable_usb_drive()\n'
                        b'usb_cdc.enable(console=True, data=True)\n',
            '/code.py': code})).image
        out = os.path.join(image.folder, 'data.out')
        run = Board(flash=image.path, extra_args=['--data', 'file:' + out]).run(
            [(2300, 'host-data', '"hello\\n"'), (2500, 'host-data', '"wor"'), (2650, 'host-data', '"ld\\n"'),
             (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(output(run), ['tick 0', 'tick 1', 'tick 2', 'tick 3', "['echoed', None]"])
        with open(out, 'rb') as f:
            sent = f.read().decode().split('\n')
        # Each line is echoed as its end arrives: 350 ms apart.
        self.assertEqual(len(sent), 3, sent)
        echoes = [re.fullmatch(r'echo (\d+) (\w+)', line) for line in sent[:2]]
        self.assertTrue(all(echoes), sent)
        self.assertEqual([m.group(2) for m in echoes], ['hello', 'world'])
        self.assertLessEqual(abs(int(echoes[1].group(1)) - int(echoes[0].group(1)) - 350), 2, sent)


LOOPBACK = 'uart-loopback LOOP bus=uart1\n'

UART_LINES = BLINKER + b'''import busio
uart = busio.UART(board.P2_14, board.P2_16, baudrate=9600)

async def send():
    writer = asyncio.StreamWriter(uart)
    for delay, line in ((300, b"hello\\n"), (400, b"uart world\\n"), (200, b"quit\\n")):
        await asyncio.sleep_ms(delay)
        print("sent", now())
        writer.write(line)
        await writer.drain()

async def receive():
    reader = asyncio.StreamReader(uart)
    while True:
        line = await reader.readline()
        print("got", line, now())
        if line == b"quit\\n":
            return "receive done"

async def main():
    return await asyncio.gather(blink(6, 100, 150), send(), receive())

print(asyncio.run(main()), now())
'''

UART_POLL = b'''import board, busio, select, time
u = busio.UART(board.P2_14, board.P2_16, baudrate=9600)
rd = select.poll()
rd.register(u, select.POLLIN)
wr = select.poll()
wr.register(u, select.POLLOUT)
both = select.poll()
both.register(u)
def micros(t):
    return (time.monotonic_ns() - t) // 1000
print("idle", both.poll(0) == [(u, select.POLLOUT)])
t = time.monotonic_ns()
print("nothing", rd.poll(30), micros(t))
u.write(b"x")
t = time.monotonic_ns()
print("on the wire", rd.poll(0), wr.poll(0))
print("arrived", [e for _, e in rd.poll(100)], micros(t), u.in_waiting)
print("read", u.read(1), rd.poll(0), wr.poll(0) == [(u, select.POLLOUT)])
u.write(b"hello\\n" * 5)
print("sending", select.select([u], [u], [], 0) == ([u], [], []))
t = time.monotonic_ns()
print("sent", select.select([], [u], [], 1) == ([], [u], []), micros(t), u.in_waiting)
'''


class UARTStreams(unittest.TestCase):
    FRAME_MS = 10 / 9600 * 1000  # 8N1

    def test_a_task_reads_uart_lines_while_led0_blinks(self):
        run = boot(self, UART_LINES, [(5000, 'quit')], parts=LOOPBACK)
        self.assertEqual(run.status, 0, run.stderr)
        lines = output(run)
        self.assertEqual(lines[-1], "[None, None, 'receive done'] 1500", lines)
        # Each line is read once its last byte is back through the loop.
        sent = [re.fullmatch(r'sent (\d+)', line) for line in lines[0:6:2]]
        got = [re.fullmatch(r"got b'([\w ]+)\\n' (\d+)", line) for line in lines[1:6:2]]
        self.assertTrue(all(sent) and all(got), lines)
        self.assertEqual([m.group(1) for m in got], ['hello', 'uart world', 'quit'])
        for s, g in zip(sent, got):
            wire = (len(g.group(1)) + 1) * self.FRAME_MS
            self.assertLessEqual(abs(int(g.group(2)) - int(s.group(1)) - wire), 2.5, lines)
        assert_blinks(self, run.part_changes('LED0'), 6, 100, 150)

    def test_poll_follows_the_bytes_of_a_uart_on_the_wire(self):
        run = boot(self, UART_POLL, [(3000, 'quit')], parts=LOOPBACK)
        self.assertEqual(run.status, 0, run.stderr)
        lines = output(run)
        fields = [line.split() for line in lines]
        # Idle: writable only; with nothing coming the wait runs its 30 ms
        # (ticks of 1/1024 s); a byte being sent is neither readable nor
        # writable yet, and arrives a frame later.
        self.assertEqual(lines[0], 'idle True')
        self.assertEqual(fields[1][:2], ['nothing', '[]'])
        self.assertAlmostEqual(int(fields[1][2]), 30000, delta=1000)
        self.assertEqual(lines[2], 'on the wire [] []')
        self.assertEqual(fields[3][0:2] + fields[3][3:], ['arrived', '[1]', '1'])
        self.assertLessEqual(int(fields[3][2]), 3 * self.FRAME_MS * 1000)
        self.assertEqual(lines[4], "read b'x' [] True")
        # A longer write returns with its last bytes still in the chip's
        # FIFO: select reports the UART writable once they are out.
        self.assertEqual(lines[5], 'sending True')
        self.assertEqual(fields[6][0:2] + fields[6][3:], ['sent', 'True', '30'])
        self.assertAlmostEqual(int(fields[6][2]), 8 * self.FRAME_MS * 1000, delta=3000)


class ConsoleOutput(unittest.TestCase):
    def test_sys_stdout_polls_writable_while_connected_and_while_closed(self):
        code = b'''import select, supervisor, sys, time
p = select.poll()
p.register(sys.stdout)
p.register(sys.stdin)
def ready():
    return sorted(("out" if s is sys.stdout else "in", e) for s, e in p.poll(0))
print("open", ready(), select.select([], [sys.stdout], [])[1] == [sys.stdout])
select.select([sys.stdin], [], [])
print("byte", ready(), repr(sys.stdin.read(1)))
while supervisor.runtime.serial_connected:
    time.sleep(0.01)
closed = ready(), select.select([], [sys.stdout, sys.stderr], [], 1)[1] == [sys.stdout, sys.stderr]
while not supervisor.runtime.serial_connected:
    time.sleep(0.01)
print("closed", closed)
'''
        run = boot(self, code, [(1500, 'bytes', b'x'), (2000, 'host-console-close'), (2500, 'host-console-open'),
                                (4000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        # Only stdin is ever readable and only stdout writable; with the
        # computer's terminal closed writes are dropped, so they never wait.
        self.assertEqual(output(run), ["open [('out', 4)] True", "byte [('in', 1), ('out', 4)] 'x'",
                                       "closed ([('out', 4)], True)"])

    def test_sys_stdout_polls_writable_with_the_console_channel_off(self):
        code = b'''import select, sys, usb_cdc
p = select.poll()
p.register(sys.stdout, select.POLLOUT)
d = usb_cdc.data
d.write(b"%r %r %r\\n" % (p.poll(0) == [(sys.stdout, 4)], select.select([], [sys.stdout], [])[1],
                        select.select([d], [d], [], 0) == ([], [d], [])))
'''
        image = Program(self, {'/boot.py': b'import usb_cdc\nusb_cdc.enable(console=False, data=True)\n',
                               '/code.py': code}).image
        out = os.path.join(image.folder, 'data.out')
        run = Board(flash=image.path, extra_args=['--data', 'file:' + out]).run([(3000, 'quit')])
        self.assertEqual(run.status, 0, run.stderr)
        with open(out, 'rb') as f:
            # (The data channel, with nothing received and nothing left to
            # send, is writable only.)
            self.assertEqual(f.read(), b'True [<io.TextIOWrapper 1>] True\n')


class Errors(unittest.TestCase):
    def test_an_error_nobody_awaits_is_reported_with_its_traceback(self):
        code = b'''import asyncio
async def fails():
    raise ValueError("nobody saw this")
async def main():
    asyncio.create_task(fails())
    await asyncio.sleep_ms(10)
    print("main goes on")
asyncio.run(main())
'''
        run = boot(self, code, [(3000, 'quit')])
        lines = output(run)
        self.assertEqual(lines[0], "Task exception wasn't retrieved")
        self.assertRegex(lines[1], r"^future: <Task> coro= <coroutine object 'fails' at 0x[0-9a-f]+>$")
        self.assertEqual(lines[2:], [
            'Traceback (most recent call last):',
            '  File "/lib/asyncio/core.py", line %d, in _run' % core_line('task.coro.send(None)'),
            '  File "code.py", line 3, in fails',
            'ValueError: nobody saw this',
            'main goes on'])

    def test_each_run_starts_without_the_task_context_of_the_last(self):
        code = b'''import _asyncio
_asyncio.Task(None, {"cur_task": None})
print("context set")
'''
        image = Program(self, {'/code.py': code}).image
        run = Board(flash=image.path).run([(1500, 'bytes', b'x'), (1700, 'bytes', b'import _asyncio\r'),
                                           (1800, 'bytes', b'_asyncio.Task(None).cancel()\r'), (2500, 'quit')])
        self.assertIn(b'context set\r\n', run.console)
        prompt = re.search(BANNER + b'>>> ', run.console)
        self.assertTrue(prompt, run.console)
        self.assertIn(b"RuntimeError: asyncio context isn't set\r\n", run.console[prompt.end():])


def core_line(text):
    with open(os.path.join(PACKAGE, 'core.py')) as f:
        for number, line in enumerate(f, 1):
            if text in line:
                return number
    raise AssertionError(text)


class Memory(unittest.TestCase):
    def test_many_suspended_tasks_survive_collections(self):
        code = b'''import asyncio, gc
async def member(i, event):
    await event.wait()
    await asyncio.sleep_ms(i % 13)
    return i
async def main():
    event = asyncio.Event()
    tasks = [asyncio.create_task(member(i, event)) for i in range(400)]
    await asyncio.sleep_ms(5)
    for n in range(3):
        gc.collect()
        junk = [bytearray(100) for j in range(300)]
    event.set()
    total = 0
    for t in tasks:
        total += await t
    gc.collect()
    print("total", total, gc.mem_free() > 100000)
asyncio.run(main())
'''
        run = boot(self, code, [(5000, 'quit')])
        self.assertEqual(output(run), ['total %d True' % sum(range(400))])


if __name__ == '__main__':
    unittest.main()
