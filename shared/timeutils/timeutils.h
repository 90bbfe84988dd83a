// Calendar arithmetic: broken-down times and seconds since 1970-01-01 00:00:00.
//
// There is no time zone: every broken-down time is local time and is counted
// as if it were UTC. The calendar is the Gregorian one (a year divisible by 4
// is a leap year unless it is a century not divisible by 400), and timestamps
// are unsigned 64-bit counts of seconds. The clock's range bounds them:
// the real-time clock counts unsigned 32-bit seconds from 2000-01-01, so its
// last second is 2136-02-07 06:28:15 (TIMEUTILS_SECONDS_MAX), and every
// conversion here is exact from 1970-01-01 up to that second. Callers check
// the range at their edges (timeutils_mktime_1970 reports it); the field
// conversions take fields already in range (month 1..12) and never index a
// table with anything else.
//
// No function here allocates or raises.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year;  // full year, e.g. 2024
    uint8_t tm_mon;    // 1..12
    uint8_t tm_mday;   // 1..31
    uint8_t tm_hour;   // 0..23
    uint8_t tm_min;    // 0..59
    uint8_t tm_sec;    // 0..59
    uint8_t tm_wday;   // Monday = 0 .. Sunday = 6
    uint16_t tm_yday;  // 1 = 1 January
};

// 2000-01-01 00:00:00, where the real-time clock's count starts.
constexpr uint64_t TIMEUTILS_SECONDS_1970_TO_2000 = 946684800;
// The clock's last second: 2136-02-07 06:28:15.
constexpr uint64_t TIMEUTILS_SECONDS_MAX = TIMEUTILS_SECONDS_1970_TO_2000 + UINT32_MAX;

bool timeutils_is_leap_year(uint32_t year);
// Day of the year, 1 = 1 January; month 1..12, date counted on linearly
// (date 32 of January is 1 February).
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t date);
// Seconds since 1970 of fields with year >= 1970 and month 1..12; the other
// fields are counted on linearly (hour 24 is the next day's midnight).
uint64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t date, uint32_t hour,
                                      uint32_t minute, uint32_t second);
// All eight fields of `seconds` (at most TIMEUTILS_SECONDS_MAX).
void timeutils_seconds_since_1970_to_struct_time(uint64_t seconds, timeutils_struct_time_t *tm);
// Normalises the fields (any of month, day, hour, minute and second may be
// out of range or negative: month 13 is January of the next year, day 0 the
// last day of the month before, second -1 the last second of the minute
// before) and stores the timestamp. False, with nothing stored, when the
// normalised time falls outside 1970-01-01 00:00:00 .. TIMEUTILS_SECONDS_MAX.
[[nodiscard]] bool timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours,
                                         int32_t minutes, int32_t seconds, uint64_t *timestamp);
