// Instruction clock of the emulated-target test image.
//
// SysTick counts down from 2^24 - 1 at the processor clock and its handler
// counts the wraps. Under an emulator that counts instructions (-icount
// shift=0: one instruction is one nanosecond of the emulated clock), the
// elapsed processor-clock ticks times the clock period in nanoseconds is the
// number of instructions run, to within one tick, and the same on every run.
#include "ports/analog/target/image.h"

namespace {

volatile uint32_t *const SYST_CSR = reinterpret_cast<volatile uint32_t *>(0xE000E010);
volatile uint32_t *const SYST_RVR = reinterpret_cast<volatile uint32_t *>(0xE000E014);
volatile uint32_t *const SYST_CVR = reinterpret_cast<volatile uint32_t *>(0xE000E018);
constexpr uint32_t RELOAD = 0xFFFFFF;
// The emulated machine's processor clock is 25 MHz: 40 ns a tick.
constexpr uint32_t NS_PER_TICK = 40;

volatile uint32_t wraps = 0;

} // namespace

extern "C" void SysTick_Handler() { wraps = wraps + 1; }

void image_clock_start() {
    *SYST_RVR = RELOAD;
    *SYST_CVR = 0;
    // Enable, interrupt on wrap, processor clock.
    *SYST_CSR = 7;
}

uint64_t image_instruction_count() {
    uint32_t w, v;
    do {
        w = wraps;
        v = *SYST_CVR;
    } while (w != wraps);
    return (uint64_t(w) * (RELOAD + 1) + (RELOAD - v)) * NS_PER_TICK;
}
