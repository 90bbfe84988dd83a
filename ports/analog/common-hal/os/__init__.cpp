// The os module's access to the chip: its true random number generator.
#include "shared-bindings/os/__init__.h"

#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_trng.h"

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    return MXC_TRNG_Random(buffer, uint32_t(length)) == E_NO_ERROR;
}
