// The colour wheel of the rainbowio module.
#pragma once

#include <cstdint>

#include "py/gkconfig.h"

// The 24-bit RGB colour (red in bits 16-23) at `position` on a 256-step
// wheel that runs red, green, blue and back to red; the position is taken
// modulo 256 (floored, so -1 is 255). `position` must be finite.
uint32_t shared_module_rainbowio_colorwheel(gk_float_t position);
