// Buffer slices of the bus transfers (see buffer_range.h).
#include "shared-bindings/util/buffer_range.h"

#include "py/binary.h"

kr_buffer_range_t kr_buffer_range(gk_obj_t buffer, gk_int_t start, gk_int_t end, uint8_t flags) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(buffer, &info, flags);
    size_t size = gk_binary_get_size('@', char(info.typecode), nullptr);
    // Counts whole elements; a remainder shorter than one element is left out.
    gk_int_t length = gk_int_t(info.len / size);
    if (end < 0) {
        end += length;
    }
    if (end > length) {
        end = length;
    }
    if (start < 0) {
        start += length;
    }
    // For four two-byte elements, start -3 and end 3 become 1 and 3: data moves 2 bytes on and the
    // length is 4 bytes.
    start = start < 0 ? 0 : start > length ? length : start;
    size_t count = end > start ? size_t(end - start) : 0;
    return {static_cast<uint8_t *>(info.buf) + size_t(start) * size, count * size};
}
