// The MAX32690 as microcontroller.cpu: its clock, its serial number; it has
// no temperature or voltage measurement the firmware uses, and it does not
// say why it started.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"

uint32_t common_hal_mcu_processor_get_frequency() { return SystemCoreClock; }
float common_hal_mcu_processor_get_temperature() { return NAN; }
float common_hal_mcu_processor_get_voltage() { return NAN; }

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    uint8_t usn[MXC_SYS_USN_LEN];  // the call writes all 13 bytes
    MXC_SYS_GetUSN(usn, nullptr);
    for (size_t i = 0; i < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH; ++i) {
        raw_id[i] = usn[i];
    }
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }
