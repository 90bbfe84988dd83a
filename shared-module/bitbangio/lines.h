// The lines of the bit-banged buses: what the DigitalInOut protocol makes of
// a bus's line arguments, and their release.
#pragma once

#include "py/obj.h"

// The line for argument `obj` (digitalinout_protocol_from_pin): a free Pin
// gets a DigitalInOut of its own (*owns set), made on the collected heap when
// the bus `owner` lives there and in the port's pool otherwise.
gk_obj_t shared_module_bitbangio_take_line(const void *owner, gk_obj_t obj, qstr arg_name, bool allow_none,
                                           bool *owns);
// Deinitialises and frees a line made by take_line; leaves any other alone.
void shared_module_bitbangio_release_line(gk_obj_t line, bool owns);
