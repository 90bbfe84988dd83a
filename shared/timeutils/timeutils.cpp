// Calendar arithmetic (see timeutils.h).
//
// Days are counted from 1970-01-01 in 64-bit arithmetic. Fields to days adds
// the days of the whole years before (365 each plus the leap days among
// them) and the days before the month from the `days_since_jan1` table.
// Days to fields counts from 0000-03-01 in 400-year eras (146,097 days), so
// that the leap day closes each March-based year and no table is needed.
// Normalisation is the same sum taken with floor division: every field may
// borrow from or carry into the next larger one without stepping month by
// month, so a day count of millions costs no more than day 1.
#include "shared/timeutils/timeutils.h"

namespace {

// Days before the first of each month in a common year, and the year's length.
constexpr uint16_t days_since_jan1[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int64_t SECONDS_PER_DAY = 86400;
// Days from 0000-03-01 to 1970-01-01.
constexpr int64_t DAYS_0000_03_01_TO_1970 = 719468;
constexpr int64_t DAYS_PER_ERA = 146097;

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap days in the years 1 .. year (for any year, negative too).
int64_t leap_days_through(int64_t year) { return floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400); }

// Days from 1970-01-01 to the first of `month` (1..12) in `year`.
int64_t days_to_month(int64_t year, uint32_t month) {
    int64_t days = 365 * (year - 1970) + leap_days_through(year - 1) - leap_days_through(1969);
    return days + days_since_jan1[month - 1] + (month > 2 && is_leap(year));
}

}  // namespace

bool timeutils_is_leap_year(uint32_t year) { return is_leap(year); }

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t date) {
    return date + days_since_jan1[month - 1] + (month > 2 && is_leap(year));
}

uint64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t date, uint32_t hour,
                                      uint32_t minute, uint32_t second) {
    uint64_t days = uint64_t(days_to_month(year, month)) + date - 1;
    return days * SECONDS_PER_DAY + uint64_t{hour} * 3600 + uint64_t{minute} * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint64_t seconds, timeutils_struct_time_t *tm) {
    uint64_t days = seconds / SECONDS_PER_DAY;
    uint32_t secs_of_day = uint32_t(seconds % SECONDS_PER_DAY);
    tm->tm_hour = uint8_t(secs_of_day / 3600);
    tm->tm_min = uint8_t(secs_of_day / 60 % 60);
    tm->tm_sec = uint8_t(secs_of_day % 60);
    tm->tm_wday = uint8_t((days + 3) % 7);  // 1970-01-01 was a Thursday

    int64_t z = int64_t(days) + DAYS_0000_03_01_TO_1970;
    int64_t era = z / DAYS_PER_ERA;
    uint32_t day_of_era = uint32_t(z - era * DAYS_PER_ERA);
    // Years into the era: a leap day every 4 years, none at 100, one at 400.
    uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months from March: their lengths follow 31, 30, 31, 30, 31 twice and
    // a short February last, which (153 m + 2) / 5 gives exactly.
    uint32_t month_from_march = (5 * day_of_year + 2) / 153;
    uint32_t mday = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    uint32_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    uint32_t year = uint32_t(int64_t(year_of_era) + era * 400) + (month <= 2);
    tm->tm_year = uint16_t(year);
    tm->tm_mon = uint8_t(month);
    tm->tm_mday = uint8_t(mday);
    tm->tm_yday = uint16_t(timeutils_year_day(year, month, mday));
}

bool timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                           int32_t seconds, uint64_t *timestamp) {
    int64_t month_index = int64_t(month) - 1;
    int64_t years_carried = floor_div(month_index, 12);
    int64_t full_year = year + years_carried;
    uint32_t normal_month = uint32_t(month_index - years_carried * 12) + 1;
    // Every term is far inside 64 bits: |days| < 2^41, |seconds| < 2^57.
    int64_t days = days_to_month(full_year, normal_month) + (int64_t(mday) - 1);
    int64_t total = days * SECONDS_PER_DAY + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds;
    if (total < 0 || uint64_t(total) > TIMEUTILS_SECONDS_MAX) {
        return false;
    }
    *timestamp = uint64_t(total);
    return true;
}
