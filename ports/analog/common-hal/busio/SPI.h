// The SPI bus object on the MAX32690: its controller instance and pins (`sck`
// null once deinitialised; `nss` is never used), the configuration last set
// and the advisory lock.
#pragma once

#include "ports/analog/chip/mxc_spi.h"
#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct busio_spi_obj_t {
    gk_obj_base_t base;
    uint8_t spi_id;
    mxc_spi_regs_t *spi_regs;
    const mcu_pin_obj_t *sck;
    const mcu_pin_obj_t *mosi;
    const mcu_pin_obj_t *miso;
    const mcu_pin_obj_t *nss;
    uint32_t baudrate;  // of the last configure; 0 before
    uint16_t prescaler;
    uint8_t polarity;
    uint8_t phase;
    uint8_t bits;
    bool has_lock;
};
