// busio.SPI: the hardware SPI controllers as a bus object.
//
// The hardware layer below works on a constructed, not deinitialised object
// (the bindings check, and the lock for configure and the transfers).
// Transfers of zero bytes do nothing; the others return false when the
// controller refuses them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/analog/common-hal/busio/SPI.h"

extern const gk_obj_type_t busio_spi_type;

// `mosi` and `miso` may be null but not both; this controller needs all
// three. Raises the errors of the bus (pins, init) and claims the pins.
void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *sck, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
// Raises for a rate, size or mode the controller refuses (the arguments'
// ranges are the bindings' to check); records them on success.
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t length);
// Receives `length` bytes, sending `write_value` for each.
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t length, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out_data, uint8_t *in_data,
                                   size_t length);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
