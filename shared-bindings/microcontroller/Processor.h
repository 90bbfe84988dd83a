// microcontroller.Processor: the one processor of the board (microcontroller.cpu).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 12;

struct mcu_processor_obj_t {
    gk_obj_base_t base;
};

extern const gk_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// The hardware layer. The core clock in Hz; the die temperature (degrees C)
// and supply voltage, NaN when the chip cannot measure them; the first 12
// bytes of the unique serial number; why the processor last started.
uint32_t common_hal_mcu_processor_get_frequency();
float common_hal_mcu_processor_get_temperature();
float common_hal_mcu_processor_get_voltage();
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
