// Which pins each I2C, SPI and UART controller can use: one mxc_gpio_cfg_t
// per entry (GPIO block, pad mask, function, pull, supply), the entry's index
// being the controller's instance. I2C has a second table of other pins for
// the same three instances.
//
// A set of pins matches an entry when every pin is on the entry's port and
// the pins' masks together are the entry's mask, whatever their order.
// Comparing the whole pin matters: SDA P2.7 with SCL P0.8 has the masks of
// I2C0 (P2.7, P2.8) but a pin on another port, and must match nothing.
#pragma once

#include <cstddef>

#include "ports/analog/chip/mxc_gpio.h"
#include "ports/analog/common-hal/microcontroller/Pin.h"

constexpr size_t NUM_I2C = 3;
constexpr size_t NUM_SPI = 5;
constexpr size_t NUM_UART = 4;

extern const mxc_gpio_cfg_t i2c_maps[NUM_I2C];
extern const mxc_gpio_cfg_t i2c_maps_extra[NUM_I2C];
extern const mxc_gpio_cfg_t spi_maps[NUM_SPI];
extern const mxc_gpio_cfg_t uart_maps[NUM_UART];

// The index of the first of the `count` entries that the `n_pins` pins
// match, or -1. Null pins count as no pin.
int pin_map_find(const mxc_gpio_cfg_t *maps, size_t count, const mcu_pin_obj_t *const *pins, size_t n_pins);
