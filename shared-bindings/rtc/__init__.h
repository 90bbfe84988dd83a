// The rtc module's time source: the object whose `datetime` attribute
// time.time() and time.localtime() read (the RTC itself unless a script sets
// another with rtc.set_time_source).
#pragma once

#include <cstdint>

#include "shared/timeutils/timeutils.h"

// Makes the RTC the time source again; the supervisor calls it at every
// start of the interpreter.
void rtc_reset();
// The time source's current time into `tm` (normalised as struct_time_to_tm
// does, whose errors it raises) and its seconds since 1970. A source without
// `datetime` raises AttributeError.
uint64_t rtc_get_time_source_time(timeutils_struct_time_t *tm);
