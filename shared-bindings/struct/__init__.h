// The struct module's record layer (shared-module/struct): format strings,
// record sizes, and packing and unpacking values by type code.
//
// A format is an optional layout character ('<' little-endian, '>' or '!'
// big-endian, '@' native: little-endian with every value aligned to its size
// from the start of the record; no character means native) followed by
// items: an optional decimal repeat count and a type code of py/binary.h, or
// 's' (a byte string of count bytes, one value). '=' is taken as the layout
// character but refused by the first item ("bad typecode").
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The record's size in bytes. Raises ValueError "bad typecode", and
// OverflowError "total struct size too long" for a size of 2^63 bytes or
// more (counts and sizes are reckoned in 64 bits, so no count wraps).
uint64_t shared_modules_struct_calcsize(gk_obj_t format);

// A new bytes object holding the record of the n values.
gk_obj_t shared_modules_struct_pack(gk_obj_t format, size_t n_values, const gk_obj_t *values);

// Writes the record of the n values into the writable buffer at `offset`
// (negative: from the end). Raises RuntimeError "Buffer too small" when the
// offset is outside the buffer or the record does not fit after it, and
// ValueError "values length must be N" for the wrong number of values. All
// checks and conversions happen before the first byte is written, so a
// failed call leaves the buffer as it was.
void shared_modules_struct_pack_into(gk_obj_t format, gk_obj_t buffer, gk_int_t offset, size_t n_values,
                                     const gk_obj_t *values);

// The tuple of values of the record at `start`, where the data ends at
// `end`: with exact_size the data must be the record's size exactly
// (RuntimeError "buffer size must match format"), else at least that size
// (RuntimeError "buffer too small"). Nothing past `end` is read.
gk_obj_t shared_modules_struct_unpack_from(gk_obj_t format, const uint8_t *start, const uint8_t *end,
                                           bool exact_size);
