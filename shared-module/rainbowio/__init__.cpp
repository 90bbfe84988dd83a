// The colour wheel: three 85-step ramps between the primary colours, each
// channel rising as the one before it falls, computed in single precision.
#include "shared-module/rainbowio/__init__.h"

#include <cmath>

namespace {

// 3p truncated to an integer and capped at 255 (p is never negative).
uint32_t ramp(gk_float_t p) {
    gk_float_t value = 3.0f * p;
    return value >= 255.0f ? 255 : uint32_t(value);
}

}  // namespace

uint32_t shared_module_rainbowio_colorwheel(gk_float_t position) {
    gk_float_t p = position - 256.0f * std::floor(position / 256.0f);
    if (p < 0.0f) {
        p = 0.0f;  // rounding of a tiny negative position
    }
    uint32_t red, green, blue;
    if (p < 85.0f) {
        green = ramp(p);
        red = 255 - green;
        blue = 0;
    } else if (p < 170.0f) {
        blue = ramp(p - 85.0f);
        green = 255 - blue;
        red = 0;
    } else {
        red = ramp(p - 170.0f);
        blue = 255 - red;
        green = 0;
    }
    return red << 16 | green << 8 | blue;
}
