// Controls of the chip model that only the simulator uses, and what its
// blocks share.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"
#include "sim/pins.h"

// Seeds the random number generator (a repeatable sequence per seed).
void chip_trng_seed(uint64_t seed);

// Puts the GPIO blocks in their power-on state and connects every pad to its
// pin's wire (sim/pins.h): call once, after sim_pins_init.
void chip_gpio_attach();
// Works the pads of a port (0-4) out again: a peripheral whose drive of its
// pads changed (a UART starting) calls it.
void chip_gpio_refresh(unsigned port);

// Register writes by block (model/registers.cpp dispatches to them): each
// returns false when `reg` is not one of its registers.
bool chip_gpio_register_write(mxc_reg32_t *reg, uint32_t value);
bool chip_core_register_write(mxc_reg32_t *reg, uint32_t value);
bool chip_i2c_register_write(mxc_reg32_t *reg, uint32_t value);
bool chip_spi_register_write(mxc_reg32_t *reg, uint32_t value);
bool chip_uart_register_write(mxc_reg32_t *reg, uint32_t value);
// Reads of FIFO data registers, the same way.
bool chip_i2c_register_read(mxc_reg32_t *reg, uint32_t *value);
bool chip_spi_register_read(mxc_reg32_t *reg, uint32_t *value);
bool chip_uart_register_read(mxc_reg32_t *reg, uint32_t *value);

// How a peripheral drives a pad given to it (`alternate` 0-3 for AF1-AF4):
// true, with the drive, when the peripheral drives it; false leaves the pad
// to its pull.
bool chip_uart_pad_drive(unsigned port, unsigned pad, unsigned alternate, sim_drive &drive);

// The part kinds of the bus devices (I2C, SPI and UART parts), for the
// parts file (sim/parts.h).
void chip_bus_parts_register();

// A controller's FIFO of `Depth` bytes.
template <unsigned Depth>
struct chip_fifo {
    uint8_t bytes[Depth];
    unsigned head = 0;
    unsigned count = 0;

    bool empty() const { return count == 0; }
    bool full() const { return count == Depth; }
    // False, storing nothing, when full.
    bool push(uint8_t byte) {
        if (full()) {
            return false;
        }
        bytes[(head + count++) % Depth] = byte;
        return true;
    }
    // The first byte, taken out (0 when empty).
    uint8_t pop() {
        if (empty()) {
            return 0;
        }
        uint8_t byte = bytes[head];
        head = (head + 1) % Depth;
        --count;
        return byte;
    }
    void clear() { count = 0; }
};

// The index of `reg` among the 32-bit registers of `block`, or -1.
template <typename Block>
int chip_register_index(const Block &block, const mxc_reg32_t *reg) {
    const auto *first = reinterpret_cast<const mxc_reg32_t *>(&block);
    const auto *end = first + sizeof(Block) / sizeof(mxc_reg32_t);
    return reg >= first && reg < end ? int(reg - first) : -1;
}
