// The one entry of every register write on the simulated chip (mxc_register.h):
// the block that owns the register applies it; a register no block models
// just keeps the value written. Reads of FIFO data registers come here too.
#include "ports/analog/chip/mxc_register.h"

#include "ports/analog/chip/model/chip_model.h"

void chip_register_write(mxc_reg32_t *reg, uint32_t value) {
    if (chip_gpio_register_write(reg, value) || chip_core_register_write(reg, value) ||
        chip_i2c_register_write(reg, value) || chip_spi_register_write(reg, value) ||
        chip_uart_register_write(reg, value)) {
        return;
    }
    reg->value = value;
}

uint32_t chip_register_read(mxc_reg32_t *reg) {
    uint32_t value;
    if (chip_i2c_register_read(reg, &value) || chip_spi_register_read(reg, &value) ||
        chip_uart_register_read(reg, &value)) {
        return value;
    }
    return reg->value;
}
