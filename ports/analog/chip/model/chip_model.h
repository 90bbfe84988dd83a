// Controls of the chip model that only the simulator uses.
#pragma once

#include <cstdint>

// Seeds the random number generator (a repeatable sequence per seed).
void chip_trng_seed(uint64_t seed);
// Level of one output pin as driven by the firmware (true = high).
bool chip_gpio_output_level(uint8_t port, uint8_t pin);
