// The record of a bit-banged SPI bus: its clock and data lines (MOSI and
// MISO may be None), the half period, the mode and the lock.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct bitbangio_spi_obj_t {
    gk_obj_base_t base;
    gk_obj_t clock;  // null once deinitialised
    gk_obj_t mosi;   // None without one
    gk_obj_t miso;
    uint32_t delay_half;  // µs
    bool has_miso : 1;
    bool has_mosi : 1;
    bool polarity : 1;
    bool phase : 1;
    bool locked : 1;  // changed with interrupts masked
    bool own_clock;
    bool own_mosi;
    bool own_miso;
};
