// microcontroller.ResetReason: why the processor last started.
#pragma once

#include "shared-bindings/util/enum.h"

// Numbers the causes of a start from 0 (POWER_ON) to 7 (RESCUE_DEBUG), for the hardware layer to
// return.
enum mcu_reset_reason_t {
    RESET_REASON_POWER_ON,
    RESET_REASON_BROWNOUT,
    RESET_REASON_SOFTWARE,
    RESET_REASON_DEEP_SLEEP_ALARM,
    RESET_REASON_RESET_PIN,
    RESET_REASON_WATCHDOG,
    RESET_REASON_UNKNOWN,
    RESET_REASON_RESCUE_DEBUG,
};

extern const gk_obj_type_t mcu_reset_reason_type;
