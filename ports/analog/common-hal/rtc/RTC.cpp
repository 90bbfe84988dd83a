// The real-time clock on this board (see shared-bindings/rtc/RTC.h): the
// port's RTC tick counter and an offset. The counter starts at 0 on power-up
// and is never written, so the offset alone carries the time that was set.
#include "shared-bindings/rtc/RTC.h"

#include "supervisor/port.h"

namespace {

// Seconds from the tick counter's time to the wall clock's; 0 at power-up, so
// the clock then reads 2000-01-01 00:00:00 plus the time since start-up.
int32_t rtc_offset = 0;

uint32_t counter_seconds() { return uint32_t(port_get_raw_ticks(nullptr) / 1024); }

}  // namespace

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    uint32_t since_2000 = counter_seconds() + uint32_t(rtc_offset);
    timeutils_seconds_since_1970_to_struct_time(TIMEUTILS_SECONDS_1970_TO_2000 + since_2000, tm);
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    uint64_t seconds = timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour,
                                                    tm->tm_min, tm->tm_sec);
    uint32_t since_2000 = uint32_t(seconds - TIMEUTILS_SECONDS_1970_TO_2000);
    rtc_offset = int32_t(since_2000 - counter_seconds());
}

int common_hal_rtc_get_calibration() { return 0; }
