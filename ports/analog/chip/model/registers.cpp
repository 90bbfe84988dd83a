// The one entry of every register write on the simulated chip (mxc_register.h):
// the block that owns the register applies it; a register no block models
// just keeps the value written.
#include "ports/analog/chip/mxc_register.h"

#include "ports/analog/chip/model/chip_model.h"

void chip_register_write(mxc_reg32_t *reg, uint32_t value) {
    if (chip_gpio_register_write(reg, value) || chip_core_register_write(reg, value)) {
        return;
    }
    reg->value = value;
}
