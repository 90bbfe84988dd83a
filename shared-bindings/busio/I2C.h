// busio.I2C: the hardware I2C controllers as a bus object.
//
// The hardware layer below works on a constructed, not deinitialised object
// (the bindings check both, and the lock for every transfer). Transfers
// return 0 or a negative errno (-EIO for anything the controller reports:
// a device that does not acknowledge, a bus held beyond the timeout).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/analog/common-hal/busio/I2C.h"

extern const gk_obj_type_t busio_i2c_type;

// Claims both pins and starts the controller their pin map selects; raises
// ValueError "Invalid pins" when no map has them and "I2C in use" when
// their controller already serves a bus. `timeout` is the longest a device
// may hold the clock, in µs.
void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout);
// Stops the controller, resets and frees the pins; a second call does nothing.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
// Whether a device acknowledges a write to `address` (false too when the bus
// is held beyond the timeout).
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
// False while the controller is busy; no owner is recorded.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length);
// A write and then a read after a repeated start, in one transaction.
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out_data,
                                    size_t out_length, uint8_t *in_data, size_t in_length);
