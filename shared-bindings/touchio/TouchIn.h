// touchio.TouchIn: a touch on a bare pad, sensed by timing how long the pad
// holds a charge against an external resistor (1 MOhm recommended).
//
// The portable layer (shared_module_touchio_touchin_*) works on an object
// that is not deinitialised (the bindings check).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/touchio/TouchIn.h"

extern const gk_obj_type_t touchio_touchin_type;

// Claims the free `pin` and takes a first reading, from which the threshold
// follows; a pad that never lets go of its charge (no resistor) raises
// ValueError "No pulldown on pin; 1Mohm recommended" ("pullup" for PULL_UP),
// with the pin free again.
void shared_module_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                             digitalio_pull_t pull);
void shared_module_touchio_touchin_deinit(touchio_touchin_obj_t *self);
bool shared_module_touchio_touchin_deinited(touchio_touchin_obj_t *self);
// A fresh reading: 0 to TOUCHIO_NO_RESISTOR.
uint16_t shared_module_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self);
bool shared_module_touchio_touchin_get_value(touchio_touchin_obj_t *self);

// The reading of a pad that held its charge through the whole count.
constexpr uint16_t TOUCHIO_NO_RESISTOR = 10000;
