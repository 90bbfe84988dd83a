// Core peripherals on the simulator: the interrupt controller and PRIMASK map
// onto sim/interrupts.h, the system reset onto a reset of the simulated board.
// SysTick only records its configuration: nothing on this port needs its
// millisecond interrupt, because delays are timed from the simulated clock.
#include "ports/analog/chip/cmsis.h"

#include "ports/analog/chip/model/chip_model.h"

#include "sim/board.h"
#include "sim/interrupts.h"

SCB_Type chip_scb = {0, 0, {SCB_AIRCR_VECTKEYSTAT << SCB_AIRCR_VECTKEY_Pos}};
uint32_t SystemCoreClock = 120000000;

namespace {
uint32_t systick_reload = 0;
uint8_t priorities[SIM_IRQ_LINES];
}  // namespace

uint32_t SysTick_Config(uint32_t ticks) {
    if (ticks == 0 || ticks > 0x1000000) {
        return 1;
    }
    systick_reload = ticks - 1;
    return 0;
}

void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) { priorities[irq] = uint8_t(priority); }
void NVIC_EnableIRQ(IRQn_Type irq) { sim_irq_enable(unsigned(irq)); }
void NVIC_DisableIRQ(IRQn_Type irq) { sim_irq_disable(unsigned(irq)); }
void NVIC_ClearPendingIRQ(IRQn_Type irq) { sim_irq_clear(unsigned(irq)); }
void NVIC_SetVector(IRQn_Type irq, void (*handler)()) { sim_irq_set_handler(unsigned(irq), handler); }
void NVIC_SystemReset() { sim_reset(sim_reset_kind::software); }

// AIRCR: a write with the key keeps the priority grouping, and one that also
// asks for a system reset resets the board; writes without the key are
// ignored, as on the core.
bool chip_core_register_write(mxc_reg32_t *reg, uint32_t value) {
    if (reg != &chip_scb.AIRCR) {
        return false;
    }
    if ((value & SCB_AIRCR_VECTKEY_Msk) >> SCB_AIRCR_VECTKEY_Pos != SCB_AIRCR_VECTKEY) {
        return true;
    }
    chip_scb.AIRCR.value = (SCB_AIRCR_VECTKEYSTAT << SCB_AIRCR_VECTKEY_Pos) | (value & SCB_AIRCR_PRIGROUP_Msk);
    if (value & SCB_AIRCR_SYSRESETREQ_Msk) {
        sim_reset(sim_reset_kind::software);
    }
    return true;
}

void __disable_irq() { sim_irq_mask(); }
void __enable_irq() { sim_irq_unmask(); }
uint32_t __get_PRIMASK() { return sim_irq_masked() ? 1 : 0; }
void __DSB() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
void __DMB() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
