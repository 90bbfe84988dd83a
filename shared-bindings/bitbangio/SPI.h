// bitbangio.SPI: an SPI controller driven in software on any lines, eight
// bits a byte, most significant bit first.
//
// The portable layer (shared_module_bitbangio_spi_*) works on a bus that is
// not deinitialised (the bindings check). Transfers return false when a line
// failed (the bindings raise OSError EIO).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/bitbangio/SPI.h"

extern const gk_obj_type_t bitbangio_spi_type;

// Takes the lines (arguments "clock", "mosi", "miso"; MOSI and MISO may be
// None); the clock idles low and MOSI is driven low.
void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, gk_obj_t clock, gk_obj_t mosi,
                                           gk_obj_t miso);
void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self);
// True after deinit, or once the clock line itself is deinitialised.
bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self);
// A new polarity moves the clock to its idle level at once.
void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate, bool polarity,
                                           bool phase);
bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self);
void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self);
// These need MOSI (write), MISO (read) or both (transfer) for a non-empty
// transfer: the bindings check.
bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t length);
bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t length,
                                      uint8_t write_value);
bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t *in,
                                          size_t length);
