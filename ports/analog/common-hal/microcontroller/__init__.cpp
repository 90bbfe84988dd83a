// The processor's delays, interrupt masking and resets on the MAX32690.
//
// Masking nests: PRIMASK is set by the outermost disable and cleared by the
// outermost enable, with a data memory barrier on the way in and out.
#include "shared-bindings/microcontroller/__init__.h"

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

namespace {
uint32_t interrupt_nesting = 0;
bool reset_to_bootloader_next = false;
}  // namespace

void common_hal_mcu_delay_us(uint32_t us) { MXC_Delay(us); }

void common_hal_mcu_disable_interrupts() {
    if (interrupt_nesting == 0) {
        __disable_irq();
    }
    __DMB();
    ++interrupt_nesting;
}

void common_hal_mcu_enable_interrupts() {
    if (interrupt_nesting == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    if (--interrupt_nesting == 0) {
        __DMB();
        __enable_irq();
    }
}

void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode) {
    if (run_mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    } else if (run_mode == RUNMODE_BOOTLOADER) {
        reset_to_bootloader_next = true;
    }
}

void common_hal_mcu_reset() {
    if (reset_to_bootloader_next) {
        reset_to_bootloader();
    }
    __DSB();
    SCB->AIRCR = (SCB_AIRCR_VECTKEY << SCB_AIRCR_VECTKEY_Pos) | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) |
                 SCB_AIRCR_SYSRESETREQ_Msk;
    __DSB();
    for (;;) {
    }
}
