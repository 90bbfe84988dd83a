// The arguments of the bus methods that busio and bitbangio share: the same
// names, defaults, checks and buffer slices (buffer_range.h) for a bus on the
// chip's controllers and one driven in software.
//
// Each parser takes a method's arguments after `self` (the caller checks
// the bus and its lock first) and raises as the method would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/util/buffer_range.h"

// I2C addresses are 0-127 ("address must be 0-127").
uint8_t kr_i2c_address(gk_int_t address);

// writeto (GK_BUFFER_READ) and readfrom_into (GK_BUFFER_WRITE): address,
// buffer, keyword-only start and end. A read's slice must hold an element
// ("buffer length must be >= 1").
struct kr_i2c_transfer_args_t {
    uint8_t address;
    kr_buffer_range_t buffer;
};
kr_i2c_transfer_args_t kr_i2c_parse_transfer(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args,
                                             uint8_t flags);

// writeto_then_readfrom: address, out_buffer, in_buffer, keyword-only
// out_start, out_end, in_start, in_end; in_buffer's slice must hold an
// element.
struct kr_i2c_write_read_args_t {
    uint8_t address;
    kr_buffer_range_t out;
    kr_buffer_range_t in;
};
kr_i2c_write_read_args_t kr_i2c_parse_write_read(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);

// scan: the addresses 0x08 to 0x77 that `probe` answers, in increasing order,
// as a list. Ctrl-C and the background work go on between probes (a scan of
// a held bus takes 112 timeouts).
gk_obj_t kr_i2c_scan(void *bus, bool (*probe)(void *bus, uint8_t address));

// configure: keyword-only baudrate (100000; a negative one is 0), polarity
// and phase (0, each 0-1), bits (8, 8-9).
struct kr_spi_configure_args_t {
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t bits;
};
kr_spi_configure_args_t kr_spi_parse_configure(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);

// write (GK_BUFFER_READ) and readinto (GK_BUFFER_WRITE, which also takes
// the keyword-only write_value, 0 by default): buffer, keyword-only start and
// end. `write_value` is null for a write.
kr_buffer_range_t kr_spi_parse_one_way(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args,
                                       uint8_t *write_value);

// write_readinto: out_buffer, in_buffer, keyword-only out_start, out_end,
// in_start, in_end; the two slices must be as long ("buffer slices must be
// of equal length").
struct kr_spi_transfer_args_t {
    kr_buffer_range_t out;
    kr_buffer_range_t in;
};
kr_spi_transfer_args_t kr_spi_parse_write_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);
