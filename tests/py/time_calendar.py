# Calendar conversions against python3's UTC ones: localtime against
# time.gmtime and mktime against calendar.timegm (this board has no time
# zone, so its local time is UTC), over the whole range from 2000 to the
# clock's last second in 2136: a day of every half year at a changing time of
# day, the leap days (2100 has none), the 2**31 and 2**32 second marks, and
# fields that count on past their ranges.
import time

try:
    import calendar
    to_fields, to_seconds = time.gmtime, calendar.timegm
except ImportError:
    to_fields, to_seconds = time.localtime, time.mktime

START, END = 946684800, 946684800 + 2 ** 32 - 1
samples = []
t = START
while t < END:
    samples.append(t)
    t += 86400 * 183 + 3607
samples += [
    951782400 - 1, 951782400, 951868800, 1078012800, 1709164800, 4107456000, 4107542400, 4107628800,
    4233686400, 2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1, 2 ** 32, END]
mismatched = []
for t in samples:
    fields = tuple(to_fields(t))[:8]
    print(t, fields)
    if to_seconds(fields + (0,)) != t:
        mismatched.append(t)
print('round trips that differ:', mismatched)

# Days, hours, minutes and seconds past their ranges (or negative) count on
# into the next larger unit, in both directions.
for fields in [(2000, 3, 0, 0, 0, 0), (2001, 3, 0, 0, 0, 0), (2100, 3, 0, 0, 0, 0), (2000, 1, 32, 0, 0, 0),
               (2024, 2, 30, 25, 61, 61), (2024, 12, 31, 23, 59, 60), (2030, 6, -400, -25, -61, -3601),
               (2000, 1, 1, 0, 0, 100000000), (2001, 1, 36525, 0, 0, 0), (2050, 7, 1, 0, 0, -1)]:
    print(fields, to_seconds(fields + (0, 0, 0)))
