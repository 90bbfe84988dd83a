// bitbangio.I2C: an I2C controller driven in software on any two lines.
//
// The portable layer (shared_module_bitbangio_i2c_*) works on a bus that is
// not deinitialised (the bindings check). Transfers return 0, GK_EIO (a line
// that failed, a byte not acknowledged) or GK_ENODEV (no device acknowledged
// the address), and raise TimeoutError "timeout too long" when a device
// holds the clock low longer than the bus's timeout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/bitbangio/I2C.h"

extern const gk_obj_type_t bitbangio_i2c_type;

// Takes the lines (arguments "scl" and "sda": a free Pin gets a DigitalInOut
// of its own), lets both go high and sends a stop; OSError EIO when the stop
// could not be sent, with the lines released again.
void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, gk_obj_t scl, gk_obj_t sda,
                                           uint32_t frequency, uint32_t us_timeout);
// Deinitialises and frees the lines made here; a second call does nothing.
void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self);
// True after deinit, or once the SCL line itself is deinitialised.
bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self);
void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self);
// Whether `address` acknowledges a write request; OSError EIO when a line
// failed.
bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t address);
uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint8_t address, const uint8_t *data,
                                          size_t length, bool stop);
uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint8_t address, uint8_t *data,
                                         size_t length);
