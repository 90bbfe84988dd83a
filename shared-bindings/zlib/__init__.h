// The zlib module's portable side (shared-module/zlib).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Decompresses the `len` bytes at `data`, read as a gzip stream when wbits
// is above 15, as a zlib stream for 0 to 15 and as raw DEFLATE when it is
// negative. Returns a bytearray that owns the output buffer. Raises
// ValueError(-3) for corrupt, truncated or unsupported data, ValueError(-4)
// for a checksum or length mismatch, ValueError(-5) for a back-reference
// before the start of the output, MemoryError when the output cannot grow;
// a pending interrupt is raised from inside long runs. Nothing it allocated
// stays allocated when it raises.
gk_obj_t shared_module_zlib_decompress(const uint8_t *data, size_t len, gk_int_t wbits);
