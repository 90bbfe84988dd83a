// The record of a capacitive touch input: the DigitalInOut on its pad, which
// way the external resistor pulls, and the threshold of a touch.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct touchio_touchin_obj_t {
    gk_obj_base_t base;
    digitalio_digitalinout_obj_t *digitalinout;  // null once deinitialised
    digitalio_pull_t pull;  // PULL_UP: a pull-up resistor; otherwise a pull-down
    uint16_t threshold;     // a raw reading above it is a touch
};
