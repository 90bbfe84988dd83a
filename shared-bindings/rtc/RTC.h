// rtc.RTC: the board's real-time clock, one constant object.
//
// The clock is the port's tick counter plus an offset: wall-clock seconds
// since 2000-01-01 00:00:00 = (raw ticks / 1024, truncated to 32 bits) +
// the offset, in 32-bit wrap-around arithmetic. Setting the clock changes
// only the offset, so the tick counter (and with it time.monotonic) never
// jumps; the offset lives in zero-initialised memory and survives soft
// restarts of the interpreter.
#pragma once

#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

struct rtc_rtc_obj_t {
    gk_obj_base_t base;
};

extern const gk_obj_type_t rtc_rtc_type;
extern const rtc_rtc_obj_t rtc_rtc_obj;

// The clock's current time.
void common_hal_rtc_get_time(timeutils_struct_time_t *tm);
// Sets the clock to `tm` (valid fields, 2000-01-01 00:00:00 up to
// TIMEUTILS_SECONDS_MAX).
void common_hal_rtc_set_time(const timeutils_struct_time_t *tm);
// The clock's calibration: always 0 on this chip.
int common_hal_rtc_get_calibration();
