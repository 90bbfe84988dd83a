// microcontroller.RunMode: what the next reset starts (microcontroller.on_next_reset).
#pragma once

#include "shared-bindings/util/enum.h"

enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

extern const gk_obj_type_t mcu_runmode_type;
