// The time module's pieces that other modules share: the struct_time type
// and its conversions to and from the broken-down time of the calendar
// arithmetic, and the port's clock and delay behind monotonic and sleep.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

// time.struct_time: a named tuple of nine fields (tm_year .. tm_isdst).
extern const gk_obj_type_t time_struct_time_type;

// A new struct_time of `tm`'s eight fields, with tm_isdst -1.
gk_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm);
// Reads a tuple or struct_time of nine items into `tm`, normalised (month 13
// is January of the next year, day 0 the last day of the month before;
// tm_wday and tm_yday are recomputed and tm_isdst is ignored), and returns
// its seconds since 1970. Raises TypeError for another type or length,
// OverflowError "<field> out of range" for a field that does not fit its
// width (the year 0..65535, the others 0..255) and, naming tm_year, for a
// time outside the calendar's range.
uint64_t struct_time_to_tm(gk_obj_t t, timeutils_struct_time_t *tm);

// Milliseconds since start-up.
uint64_t common_hal_time_monotonic_ms();
// Nanoseconds since start-up, from the tick counter and its sub-tick.
uint64_t common_hal_time_monotonic_ns();
// Waits `ms` milliseconds running background work; returns early when an
// exception (keyboard interrupt, reload) becomes pending.
void common_hal_time_delay_ms(uint64_t ms);
