// Calendar arithmetic against the host C library: every day of the clock's
// range (2000-01-01 to 2136-02-07, and 1970 onwards for the conversions),
// at a time of day that changes from day to day, converted both ways and
// compared with timegm and gmtime_r; normalisation of out-of-range fields
// compared with timegm, which normalises the same way. This file is built
// with a 64-bit time_t, so the C library covers the whole range.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "shared/timeutils/timeutils.h"

static_assert(sizeof(time_t) == 8, "built with -D_TIME_BITS=64");

namespace {

struct tm fields_of(time_t t) {
    struct tm c {};
    gmtime_r(&t, &c);
    return c;
}

// Whether the C library puts 29 February into the year (tm_year counted from 1900).
bool c_library_leap_year(int tm_year) {
    struct tm feb29 {};
    feb29.tm_year = tm_year;
    feb29.tm_mon = 1;
    feb29.tm_mday = 29;
    time_t t = timegm(&feb29);
    return fields_of(t).tm_mon == 1;
}

// The C library's Sunday = 0 weekday as Monday = 0.
int monday_based(int c_wday) { return (c_wday + 6) % 7; }

TEST(Timeutils, EveryDayConvertsBothWaysAsTheCLibraryDoes) {
    const uint64_t last_day = TIMEUTILS_SECONDS_MAX / 86400;
    for (uint64_t day = 0; day <= last_day; ++day) {
        // A different second of the day each day, within the range.
        uint64_t t = day * 86400 + (day * 7919) % 86400;
        if (t > TIMEUTILS_SECONDS_MAX) {
            t = TIMEUTILS_SECONDS_MAX;
        }
        struct tm c = fields_of(time_t(t));
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(t, &tm);
        ASSERT_EQ(tm.tm_year, c.tm_year + 1900) << t;
        ASSERT_EQ(tm.tm_mon, c.tm_mon + 1) << t;
        ASSERT_EQ(tm.tm_mday, c.tm_mday) << t;
        ASSERT_EQ(tm.tm_hour, c.tm_hour) << t;
        ASSERT_EQ(tm.tm_min, c.tm_min) << t;
        ASSERT_EQ(tm.tm_sec, c.tm_sec) << t;
        ASSERT_EQ(tm.tm_wday, monday_based(c.tm_wday)) << t;
        ASSERT_EQ(tm.tm_yday, c.tm_yday + 1) << t;
        ASSERT_EQ(timeutils_year_day(tm.tm_year, tm.tm_mon, tm.tm_mday), unsigned(c.tm_yday + 1)) << t;
        ASSERT_EQ(timeutils_is_leap_year(tm.tm_year), c_library_leap_year(c.tm_year)) << t;
        ASSERT_EQ(timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec), t);
        uint64_t again = 0;
        ASSERT_TRUE(timeutils_mktime_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, &again));
        ASSERT_EQ(again, t);
    }
}

TEST(Timeutils, NormalisesOutOfRangeFieldsAsTimegmDoes) {
    struct fields {
        int year, month, mday, hour, minute, second;
    };
    const fields cases[] = {
        {2000, 13, 1, 0, 0, 0},       // month 13: January of the next year
        {2000, 0, 1, 0, 0, 0},        // month 0: December of the year before
        {2000, 3, 0, 0, 0, 0},        // day 0 of March 2000: 29 February
        {2100, 3, 0, 0, 0, 0},        // 2100 is not a leap year: 28 February
        {2000, 1, 1, 0, 0, -1},       // one second before 2000
        {2024, 1, 1, 0, -1, 0},
        {2024, 1, 1, -1, 0, 0},
        {2024, -11, 1, 0, 0, 0},      // borrows whole years
        {2024, -12, 1, 0, 0, 0},
        {2024, 257, 1, 0, 0, 0},
        {2024, 2, 30, 0, 0, 0},       // 30 February 2024 is 1 March
        {2023, 2, 29, 0, 0, 0},
        {2000, 1, 1, 0, 0, 100000000},
        {2030, 6, -400, 25, 61, -3601},
        {2001, 1, 36525, 0, 0, 0},    // a century of days forward
        {2136, 2, 7, 6, 28, 15},      // the last second of the range
        {1970, 1, 1, 0, 0, 0},        // the first
    };
    for (const fields &f : cases) {
        struct tm c {};
        c.tm_year = f.year - 1900;
        c.tm_mon = f.month - 1;
        c.tm_mday = f.mday;
        c.tm_hour = f.hour;
        c.tm_min = f.minute;
        c.tm_sec = f.second;
        time_t expected = timegm(&c);
        uint64_t t = 0;
        ASSERT_TRUE(timeutils_mktime_1970(f.year, f.month, f.mday, f.hour, f.minute, f.second, &t))
            << f.year << "-" << f.month << "-" << f.mday;
        EXPECT_EQ(t, uint64_t(expected)) << f.year << "-" << f.month << "-" << f.mday;
    }
}

TEST(Timeutils, TimesOutsideTheRangeAreReportedNotWrapped) {
    const int cases[][6] = {
        {1969, 12, 31, 23, 59, 59},
        {2000, -400, 1, 0, 0, 0},
        {2136, 2, 7, 6, 28, 16},
        {2200, 1, 1, 0, 0, 0},
        {65535, 12, 31, 0, 0, 0},
        {2000, 1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const auto &f : cases) {
        uint64_t t = 12345;
        EXPECT_FALSE(timeutils_mktime_1970(f[0], f[1], f[2], f[3], f[4], f[5], &t)) << f[0] << "-" << f[1];
        EXPECT_EQ(t, 12345u);
    }
}

}  // namespace
