// The microcontroller module: the processor, delays, interrupt masking, and
// what the next reset does.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-bindings/microcontroller/RunMode.h"

// The hardware layer.
// Busy-waits `us` microseconds.
void common_hal_mcu_delay_us(uint32_t us);
// Masks every maskable interrupt; calls nest, and interrupts come back at the
// outermost enable. An enable without a disable restarts the board into safe
// mode (SAFE_MODE_INTERRUPT_ERROR).
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
// SAFE_MODE: the next reset comes up in safe mode (SAFE_MODE_PROGRAMMATIC);
// BOOTLOADER: the next common_hal_mcu_reset enters the bootloader.
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode);
[[noreturn]] void common_hal_mcu_reset();

extern const gk_obj_module_t gk_module_microcontroller;
