// microcontroller.Pin: the type of the constant pin objects, and the checks
// every hardware module applies to its pin arguments.
#pragma once

#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

extern const gk_obj_type_t mcu_pin_type;

// `obj` must be a Pin: else TypeError "<arg> must be of type Pin, not <type>".
const mcu_pin_obj_t *validate_obj_is_pin(gk_obj_t obj, qstr arg_name);
// A Pin that no object holds: else also ValueError "<pin name> in use".
const mcu_pin_obj_t *validate_obj_is_free_pin(gk_obj_t obj, qstr arg_name);
// The same, with None giving no pin (null).
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(gk_obj_t obj, qstr arg_name);
// ValueError "Invalid pins".
[[noreturn]] void raise_ValueError_invalid_pins();
// ValueError "Object has been deinitialized and can no longer be used. ...".
[[noreturn]] void raise_deinited_error();
