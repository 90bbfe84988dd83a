// Pins of the MAX32690 and their bookkeeping: which pins objects hold, and
// the reset of a pin's pad.
//
// A pin is a constant object (peripherals/max32690/pins.h): its port (0-4),
// a single-bit mask of its pad and its I/O supply. Per port a word of claimed
// pads (bit n = pad n) says which pins are in use; a claim lasts until its
// object releases the pin or until reset_all_pins at the end of a program
// run. Never-reset pins (none on this board unless a caller asks) keep their
// pad and their claim across that reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/analog/chip/mxc_gpio.h"
#include "py/obj.h"

struct mcu_pin_obj_t {
    gk_obj_base_t base;
    uint8_t port;
    uint32_t mask;
    mxc_gpio_vssel_t level;
};

constexpr size_t NUM_GPIO_PORTS = 5;
// The GPIO register block of each port.
extern mxc_gpio_regs_t *const gpio_ports[NUM_GPIO_PORTS];

// The pad number of a pin (the bit index of its mask).
inline uint8_t mcu_pin_pad(const mcu_pin_obj_t *pin) { return uint8_t(__builtin_ctz(pin->mask)); }

// Returns the pad to its reset state: no alternate function, input buffer on,
// no pull, interrupt off. Ports 0-3 through their GPIO block; port 4 (pads 0
// and 1) through the always-on domain: output off, pull disabled, alternate
// function off. Other ports are ignored. The claim is left alone.
void reset_pin_number(uint8_t port, uint8_t pad);
// Resets every pad that is not never-reset, and frees every pin that is not:
// between program runs.
void reset_all_pins();

// A null pin is no pin: free, and claiming or resetting it does nothing.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
// Resets the pin's pad (the claim stays).
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
// What a hardware object's deinit does with each of its pins: resets the pad
// and frees the pin.
void common_hal_mcu_pin_release(const mcu_pin_obj_t *pin);
// Excludes the pin from reset_all_pins from now on.
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
