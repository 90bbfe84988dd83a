// The I2C bus object on the MAX32690: its controller instance and pins
// (`sda` null once deinitialised), the frequency and clock-stretch timeout
// asked for, and the advisory lock.
#pragma once

#include "ports/analog/chip/mxc_i2c.h"
#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct busio_i2c_obj_t {
    gk_obj_base_t base;
    uint8_t i2c_id;
    mxc_i2c_regs_t *i2c_regs;
    const mcu_pin_obj_t *scl;
    const mcu_pin_obj_t *sda;
    uint32_t frequency;
    uint32_t timeout;  // µs
    bool has_lock;
};
