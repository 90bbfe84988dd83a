// 1-Wire time slots on one open-drain line: the controller starts every slot
// by pulling the line low and then lets it go (input, no pull) to the bus's
// pull-up; devices answer by holding it low. Each primitive runs with
// interrupts masked, so that nothing stretches the slot (a reset masks them
// for the longest: about 0.96 ms). Times in µs.
#include "shared-bindings/onewireio/OneWire.h"

#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr uint32_t RESET_LOW = 480, PRESENCE_SAMPLE = 70, RESET_REST = 410;
constexpr uint32_t READ_LOW = 6, READ_SAMPLE = 6, READ_REST = 55;
constexpr uint32_t WRITE_1_LOW = 6, WRITE_1_REST = 64;
constexpr uint32_t WRITE_0_LOW = 60, WRITE_0_REST = 10;

void drive_low(onewireio_onewire_obj_t *self, uint32_t us) {
    common_hal_digitalio_digitalinout_switch_to_output(&self->pin, false, DRIVE_MODE_OPEN_DRAIN);
    common_hal_mcu_delay_us(us);
    common_hal_digitalio_digitalinout_switch_to_input(&self->pin, PULL_NONE);
}

bool sample(onewireio_onewire_obj_t *self) { return common_hal_digitalio_digitalinout_get_value(&self->pin); }

}  // namespace

void shared_module_onewireio_onewire_construct(onewireio_onewire_obj_t *self, const mcu_pin_obj_t *pin) {
    self->pin.base.type = &digitalio_digitalinout_type;
    if (common_hal_digitalio_digitalinout_construct(&self->pin, pin) != DIGITALINOUT_OK) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), GK_QSTR_Pin);
    }
}

void shared_module_onewireio_onewire_deinit(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_deinit(&self->pin);
}

bool shared_module_onewireio_onewire_deinited(onewireio_onewire_obj_t *self) {
    return common_hal_digitalio_digitalinout_deinited(&self->pin);
}

bool shared_module_onewireio_onewire_reset(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    drive_low(self, RESET_LOW);
    common_hal_mcu_delay_us(PRESENCE_SAMPLE);
    bool no_presence = sample(self);
    common_hal_mcu_delay_us(RESET_REST);
    bool back_high = sample(self);
    common_hal_mcu_enable_interrupts();
    return no_presence || !back_high;
}

bool shared_module_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    drive_low(self, READ_LOW);
    common_hal_mcu_delay_us(READ_SAMPLE);
    bool bit = sample(self);
    common_hal_mcu_delay_us(READ_REST);
    common_hal_mcu_enable_interrupts();
    return bit;
}

void shared_module_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool value) {
    common_hal_mcu_disable_interrupts();
    drive_low(self, value ? WRITE_1_LOW : WRITE_0_LOW);
    common_hal_mcu_delay_us(value ? WRITE_1_REST : WRITE_0_REST);
    common_hal_mcu_enable_interrupts();
}
