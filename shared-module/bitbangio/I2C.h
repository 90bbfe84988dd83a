// The record of a bit-banged I2C bus: its two lines (each a DigitalInOut or
// an object that behaves like one, reached through the DigitalInOut
// protocol), its timing and its lock.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct bitbangio_i2c_obj_t {
    gk_obj_base_t base;
    gk_obj_t scl;  // null once deinitialised
    gk_obj_t sda;
    uint32_t us_delay;    // half a clock period, µs
    uint32_t us_timeout;  // how many 1 µs polls a stretched clock may take
    volatile bool locked;
    bool own_scl;  // the line was made here for a Pin, and is freed at deinit
    bool own_sda;
};
