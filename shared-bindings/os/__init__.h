// The os module's port operations used beyond the module itself.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `buffer` with `length` bytes from the hardware random source; false
// when the source does not answer (or there is none).
[[nodiscard]] bool common_hal_os_urandom(uint8_t *buffer, size_t length);
