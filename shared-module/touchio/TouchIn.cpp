// A reading charges the pad ten times to the level away from its resistor
// (high against a pull-down, low against a pull-up) for 10 µs, lets it go
// (input, no pull) and counts the polls during which it still holds that
// level. A finger adds capacitance, so the pad holds longer and the count
// grows. The count stops at TOUCHIO_NO_RESISTOR: a pad that never flips has
// no resistor, or one far too large.
#include "shared-bindings/touchio/TouchIn.h"

#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr int CYCLES = 10;
constexpr uint32_t CHARGE_US = 10;

uint16_t raw_reading(touchio_touchin_obj_t *self) {
    bool level = self->pull != PULL_UP;
    digitalio_digitalinout_obj_t *pad = self->digitalinout;
    uint16_t count = 0;
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        common_hal_digitalio_digitalinout_switch_to_output(pad, level, DRIVE_MODE_PUSH_PULL);
        common_hal_mcu_delay_us(CHARGE_US);
        common_hal_digitalio_digitalinout_switch_to_input(pad, PULL_NONE);
        while (common_hal_digitalio_digitalinout_get_value(pad) == level) {
            if (count >= TOUCHIO_NO_RESISTOR) {
                return TOUCHIO_NO_RESISTOR;
            }
            ++count;
        }
    }
    return count;
}

}  // namespace

void shared_module_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                             digitalio_pull_t pull) {
    digitalio_digitalinout_obj_t *pad = gk_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    if (common_hal_digitalio_digitalinout_construct(pad, pin) != DIGITALINOUT_OK) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), GK_QSTR_Pin);
    }
    self->digitalinout = pad;
    self->pull = pull;
    uint16_t raw = raw_reading(self);
    if (raw == TOUCHIO_NO_RESISTOR) {
        shared_module_touchio_touchin_deinit(self);
        gk_raise_ValueError(pull == PULL_UP ? GK_ERROR_TEXT("No pullup on pin; 1Mohm recommended")
                                            : GK_ERROR_TEXT("No pulldown on pin; 1Mohm recommended"));
    }
    self->threshold = uint16_t(float(raw) * 1.05f + 100.0f);
}

void shared_module_touchio_touchin_deinit(touchio_touchin_obj_t *self) {
    if (self->digitalinout) {
        common_hal_digitalio_digitalinout_deinit(self->digitalinout);
        self->digitalinout = nullptr;
    }
}

bool shared_module_touchio_touchin_deinited(touchio_touchin_obj_t *self) { return self->digitalinout == nullptr; }

uint16_t shared_module_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self) { return raw_reading(self); }

bool shared_module_touchio_touchin_get_value(touchio_touchin_obj_t *self) {
    return raw_reading(self) > self->threshold;
}
