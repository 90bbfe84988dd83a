// Controls of the chip model that only the simulator uses.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

// Seeds the random number generator (a repeatable sequence per seed).
void chip_trng_seed(uint64_t seed);

// Puts the GPIO blocks in their power-on state and connects every pad to its
// pin's wire (sim/pins.h): call once, after sim_pins_init.
void chip_gpio_attach();

// Register writes by block (model/registers.cpp dispatches to them): each
// returns false when `reg` is not one of its registers.
bool chip_gpio_register_write(mxc_reg32_t *reg, uint32_t value);
bool chip_core_register_write(mxc_reg32_t *reg, uint32_t value);
