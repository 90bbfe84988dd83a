// The UART object on the MAX32690: its instance, pins (`rx_pin` null once
// deinitialised), framing and timeout. What its interrupt touches (the
// receive ring and the outstanding requests) is not here but in the
// instance's own context in UART.cpp, outside the collected heap.
#pragma once

#include "ports/analog/chip/mxc_gpio.h"
#include "ports/analog/chip/mxc_uart.h"
#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct busio_uart_obj_t {
    gk_obj_base_t base;
    int error;  // -5 once deinitialised
    gk_float_t timeout;  // seconds
    uint8_t uart_id;
    const mxc_gpio_cfg_t *uart_map;
    mxc_uart_regs_t *uart_regs;
    bool parity;
    uint8_t bits;
    uint8_t stop_bits;
    uint32_t baudrate;
    const mcu_pin_obj_t *rx_pin;
    const mcu_pin_obj_t *tx_pin;
    const mcu_pin_obj_t *rts_pin;
    const mcu_pin_obj_t *cts_pin;
};
