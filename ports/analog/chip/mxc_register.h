// Peripheral registers of the vendor peripheral library stand-in.
//
// On the board a register is a volatile word at its block's address. On the
// simulated board the blocks are variables of the chip model, and a register
// is a word whose every write goes to the model (chip_register_write): the
// model applies the register's own semantics there (write-1-to-set and
// write-1-to-clear registers change their companion, read-only bits keep the
// value the hardware gives them) and reacts at once (a pad changes its level,
// a reset request resets the board). Reads return the stored word, which the
// model keeps current. Code written against these registers therefore reads
// the same in both builds: `gpio->en0_set = mask;`, `gpio->padctrl0 |= mask;`.
//
// A register that samples pins (a GPIO block's `in`, the always-on domain's
// gpio4_ctrl with port 4's input bits) tells the model of every read: a read
// takes simulated time there, as the bus access and the code around it take
// time on the board, so a loop that polls a pin sees the pin's level change
// as time passes (the devices on the pins act meanwhile, sim/clock.h).
// Read-modify-writes (`|=`, `&=`) do not count as reads.
#pragma once

#include <cstdint>

#if defined(KORVANE_HOST)

struct mxc_reg32_t;
// The chip model's handler of every register write (ports/analog/chip/model).
void chip_register_write(mxc_reg32_t *reg, uint32_t value);

struct mxc_reg32_t {
    // What a read returns; only the chip model stores into it directly.
    volatile uint32_t value;

    operator uint32_t() const { return value; }
    mxc_reg32_t &operator=(uint32_t v) {
        chip_register_write(this, v);
        return *this;
    }
    mxc_reg32_t &operator=(const mxc_reg32_t &other) { return *this = uint32_t(other); }
    mxc_reg32_t &operator|=(uint32_t v) { return *this = value | v; }
    mxc_reg32_t &operator&=(uint32_t v) { return *this = value & v; }
    mxc_reg32_t &operator^=(uint32_t v) { return *this = value ^ v; }
};
static_assert(sizeof(mxc_reg32_t) == 4);

// The chip model's handler of reads of FIFO data registers.
uint32_t chip_register_read(mxc_reg32_t *reg);

struct mxc_fifo_reg32_t : mxc_reg32_t {
    operator uint32_t() { return chip_register_read(this); }
    mxc_fifo_reg32_t &operator=(uint32_t v) {
        chip_register_write(this, v);
        return *this;
    }
};
static_assert(sizeof(mxc_fifo_reg32_t) == 4);

// The chip model's handler of every read of a register that samples pins.
void chip_register_sample(const mxc_reg32_t *reg);

struct mxc_input_reg32_t : mxc_reg32_t {
    operator uint32_t() const {
        chip_register_sample(this);
        return value;
    }
    mxc_input_reg32_t &operator=(uint32_t v) {
        chip_register_write(this, v);
        return *this;
    }
};
static_assert(sizeof(mxc_input_reg32_t) == 4);

#else

using mxc_reg32_t = volatile uint32_t;
using mxc_fifo_reg32_t = volatile uint32_t;
using mxc_input_reg32_t = volatile uint32_t;

#endif
