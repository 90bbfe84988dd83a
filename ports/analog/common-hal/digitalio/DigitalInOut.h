// The DigitalInOut object on the MAX32690: its pin (null once deinitialised),
// whether it emulates an open-drain output, and the supply it drives from.
#pragma once

#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct digitalio_digitalinout_obj_t {
    gk_obj_base_t base;
    const mcu_pin_obj_t *pin;
    bool open_drain;
    mxc_gpio_vssel_t vssel;
};
