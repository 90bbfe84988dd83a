// The part of a buffer argument a bus transfer works on.
//
// `start` and `end` count elements of the buffer's type code (a bytes object
// or bytearray has one-byte elements, an array('H') two-byte ones). Of L
// elements: a negative end or start has L added; end is at most L; start is
// kept within 0..L; the slice is empty when end is before start. The result
// is in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct kr_buffer_range_t {
    uint8_t *data;
    size_t length;  // bytes
};

// `flags` GK_BUFFER_READ or GK_BUFFER_WRITE; raises TypeError for an object
// without the buffer protocol.
kr_buffer_range_t kr_buffer_range(gk_obj_t buffer, gk_int_t start, gk_int_t end, uint8_t flags);
