# The time and rtc modules: struct_time, localtime and mktime at the edges of
# the range and past them, sleep's argument checks, the monotonic clocks,
# setting the RTC and replacing the time source.
import rtc
import time


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


# struct_time is a named tuple of nine fields.
t = time.struct_time((2000, 1, 1, 0, 0, 0, 5, 1, -1))
print(t, t.tm_year, t.tm_isdst, t[2], t[-3:], len(t), list(t)[:3])
print(t == (2000, 1, 1, 0, 0, 0, 5, 1, -1), t == time.localtime(946684800), isinstance(t, tuple), hash(t) == hash(tuple(t)))
print(time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, 9]), time.struct_time(('a',) * 9).tm_mon)
for bad in [(1, 2, 3), list(range(10)), 5]:
    attempt(time.struct_time, bad)
attempt(lambda: setattr(t, 'tm_year', 3))

# localtime: 2000 onwards, floats truncated, the clock's last second last.
print(time.localtime(946684800), time.localtime(951782400)[:3], time.localtime(951782400 + 86400)[7])
print(time.localtime(946684928.0) == time.localtime(946684928), time.localtime(True + 946684799)[:6])
print(time.localtime(4102444800)[:8], time.localtime(5241652095)[:8])
for secs in [946684799, 0, -1, 5241652096, 2 ** 64, -2 ** 70, float('inf'), float('nan'), 'x']:
    attempt(time.localtime, secs)

# mktime normalises the first six fields; the year must be 2000 or later.
for fields in [(2000, 13, 1), (2000, 3, 0), (2000, 1, 1, 0, 0, -1), (2000, 0, 1), (2000, -11, 1),
               (2024, 257, 1), (2000, 1, 10 ** 4), (2136, 2, 7, 6, 28, 15)]:
    print(fields, time.mktime(fields + (0,) * (9 - len(fields))))
for fields in [(1999, 12, 31), (2000, -400, 1), (2000, 1, 10 ** 9), (2000, 1, -10 ** 9), (2000, 1, 1, 0, 0, -946684801), (2136, 2, 7, 6, 28, 16),
               (65536, 1, 1), (2000, 1, 1, 0, 0, 2 ** 40), (2000, '1', 1)]:
    attempt(time.mktime, fields + (0,) * (9 - len(fields)))
attempt(time.mktime, (2000, 1, 1, 0, 0, 0, 0, 0))
attempt(time.mktime, [2000, 1, 1, 0, 0, 0, 0, 0, 0])
print(time.mktime(time.localtime(1700000000)), time.mktime((2024, 1, 1, 0, 0, 0, 99, 999, 7)))

# sleep takes seconds as a float and refuses what no millisecond count holds.
for seconds in [-1, -0.0016, float('-inf'), float('nan'), float('inf'), 1e30, 2 ** 100, 'x', None]:
    attempt(time.sleep, seconds)
for seconds in [0, -0.0004, 0.0001, False]:
    attempt(time.sleep, seconds)
before, before_s = time.monotonic_ns(), time.monotonic()
time.sleep(0.003)  # 98 sub-ticks of 1/32768 s
elapsed = time.monotonic_ns() - before
print(elapsed >= 2990000, elapsed < 10 ** 9, time.monotonic() >= before_s, type(time.monotonic()).__name__)

# The RTC starts at 2000-01-01 00:00:00 at power-up; setting it moves
# time() and localtime() and recomputes the weekday and day of the year.
clock = rtc.RTC()
print(clock is rtc.RTC(), type(clock).__name__, clock.calibration, 946684800 <= time.time() < 946684900)
clock.datetime = (2024, 1, 1, 12, 0, 0, 0, 1, -1)
print(time.localtime()[:8], time.time() - 1704110400 < 5, clock.datetime[:6])
clock.datetime = time.struct_time((2030, 13, 0, 23, 59, 59, 255, 0, 0))
print(clock.datetime[:8])
clock.datetime = (2099, 12, 31, 23, 0, 0, -1, -1, -1)
print(time.localtime()[:3], time.localtime(None)[0])
for value in [(1999, 12, 31, 0, 0, 0, 0, 0, 0), (2024, 257, 1, 0, 0, 0, 0, 0, 0), (2024, 1, 1, -1, 0, 0, 0, 0, 0),
              (2024, 1, 1, 0, 0, 0, 0, 0), [2024, 1, 1, 0, 0, 0, 0, 0, 0], (2200, 1, 1, 0, 0, 0, 0, 0, 0),
              (2024, 1, 1, 0, 0, 0, 'x', 0, 0)]:
    try:
        clock.datetime = value
    except Exception as e:
        print(type(e).__name__, e)
print(clock.datetime[0])
for value in [5, 'x']:
    try:
        clock.calibration = value
    except Exception as e:
        print(type(e).__name__, e)
attempt(rtc.RTC, 1)


# Any object with a datetime attribute can be the time source.
class Source:
    def __init__(self, value):
        self.datetime = value


for value in [(2050, 6, 15, 8, 30, 0, 0, 0, 0), (2050, 13, 1, 0, 0, 0, 0, 0, 0), (1999, 12, 31, 23, 59, 59, 0, 0, 0)]:
    rtc.set_time_source(Source(value))
    print(time.time(), time.localtime()[:8])
for value in [(2050, 6, 15), (2050, 0, 0, 0, 0, 300, 0, 0, 0), 'now', (1969, 12, 31, 0, 0, 0, 0, 0, 0)]:
    rtc.set_time_source(Source(value))
    attempt(time.time)
rtc.set_time_source(object())
attempt(time.localtime)
rtc.set_time_source(clock)
print(time.localtime()[0])
