// The DigitalInOut protocol: how other modules (the bit-banged buses) drive
// a line that is either a real pin or any object that behaves like a
// DigitalInOut.
//
// A type provides the protocol through its protocol slot, with a
// digitalinout_p_t whose name is DigitalInOut; digitalio.DigitalInOut does,
// over its hardware layer. Each operation below calls the native entry when
// the object's type provides it, and otherwise the object's Python members
// (deinit(), deinited, switch_to_input(pull), switch_to_output(value,
// drive_mode), value), so a look-alike written in Python works too.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct digitalinout_p_t {
    uint16_t name;  // GK_QSTR_DigitalInOut
    void (*deinit)(gk_obj_t self);
    bool (*deinited)(gk_obj_t self);
    digitalinout_result_t (*switch_to_input)(gk_obj_t self, digitalio_pull_t pull);
    digitalinout_result_t (*switch_to_output)(gk_obj_t self, bool value, digitalio_drive_mode_t drive_mode);
    digitalio_direction_t (*get_direction)(gk_obj_t self);
    digitalinout_result_t (*set_value)(gk_obj_t self, bool value);
    digitalinout_result_t (*get_value)(gk_obj_t self, bool *value);
    digitalinout_result_t (*set_drive_mode)(gk_obj_t self, digitalio_drive_mode_t drive_mode);
    digitalio_drive_mode_t (*get_drive_mode)(gk_obj_t self);
    digitalinout_result_t (*set_pull)(gk_obj_t self, digitalio_pull_t pull);
    digitalio_pull_t (*get_pull)(gk_obj_t self);
};

// The object to drive for the argument `obj` named `arg_name`:
//   - None gives None when `allow_none`;
//   - a Pin must be free, and gets a new DigitalInOut (in the port's memory
//     pool when `use_port_allocation`, so it outlives the interpreter heap;
//     else on the collected heap); *owns_pin is then set, and the caller
//     deinitialises it when done ("<arg> init failed" if it cannot be made);
//   - an object whose type provides the protocol is taken as it is;
//   - any other object must have the methods deinit, switch_to_input and
//     switch_to_output ("<type> object missing '<name>' method") and the
//     attributes deinited, direction, value, drive_mode and pull ("<type>
//     object missing '<name>' attribute").
gk_obj_t digitalinout_protocol_from_pin(gk_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
// An object made in the port's pool is the caller's to free (port_free)
// after its deinit.
void digitalinout_protocol_deinit(gk_obj_t self);
bool digitalinout_protocol_deinited(gk_obj_t self);
// A Python object without switch_to_input gives DIGITALINOUT_PIN_BUSY.
digitalinout_result_t digitalinout_protocol_switch_to_input(gk_obj_t self, digitalio_pull_t pull);
// A Python object without switch_to_output raises TypeError "object does not
// support DigitalInOut protocol".
digitalinout_result_t digitalinout_protocol_switch_to_output(gk_obj_t self, bool value,
                                                             digitalio_drive_mode_t drive_mode);
// The line's level (set_value) and what it reads (get_value): PIN_BUSY when
// a native line cannot do it; a Python object's value attribute raises
// instead, if it fails.
digitalinout_result_t digitalinout_protocol_set_value(gk_obj_t self, bool value);
digitalinout_result_t digitalinout_protocol_get_value(gk_obj_t self, bool *value);
