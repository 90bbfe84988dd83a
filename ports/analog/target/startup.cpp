// Start-up of the emulated-target test image: vector table and reset.
//
// The reset handler enables the floating-point unit before anything else
// runs (compiled code may use the FPU registers in any function, even for a
// plain copy), then copies the initialised data from its load image, clears
// the zeroed data, runs the static constructors and calls image_main. Faults
// end the emulator with a failing status instead of hanging, so a harness
// sees them.
#include <cstdint>

#include "ports/analog/target/image.h"
#include "ports/analog/target/semihost.h"

extern "C" {
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
void Reset_Handler();
void image_start();
void Fault_Handler();
void SysTick_Handler();
}

extern "C" __attribute__((naked, noreturn)) void Reset_Handler() {
    // CPACR (0xE000ED88): full access to coprocessors 10 and 11, the FPU.
    __asm__ volatile(
        "ldr r0, =0xE000ED88\n"
        "ldr r1, [r0]\n"
        "orr r1, r1, #(0xF << 20)\n"
        "str r1, [r0]\n"
        "dsb\n"
        "isb\n"
        "b image_start\n");
}

extern "C" __attribute__((noreturn, used)) void image_start() {
    for (uint32_t *src = _sidata, *dst = _sdata; dst < _edata;) {
        *dst++ = *src++;
    }
    for (uint32_t *dst = _sbss; dst < _ebss;) {
        *dst++ = 0;
    }
    for (void (**ctor)() = __init_array_start; ctor < __init_array_end; ++ctor) {
        (*ctor)();
    }
    image_exit(image_main());
}

extern "C" void Fault_Handler() {
    static const char text[] = "image: processor fault\n";
    semihost_write(semihost_open_console(true), text, sizeof text - 1);
    semihost_exit(3);
}

namespace {
using handler_t = void (*)();
constexpr int NUM_VECTORS = 16;
}

// Word 0 is the initial stack pointer, then the reset and fault handlers;
// SysTick (15) counts instruction-clock wraps for the benchmark timer.
extern "C" __attribute__((section(".vectors"), used)) const handler_t image_vectors[NUM_VECTORS] = {
    reinterpret_cast<handler_t>(_stack_top),
    Reset_Handler,
    Fault_Handler, // NMI
    Fault_Handler, // HardFault
    Fault_Handler, // MemManage
    Fault_Handler, // BusFault
    Fault_Handler, // UsageFault
    nullptr, nullptr, nullptr, nullptr,
    Fault_Handler, // SVCall
    Fault_Handler, // DebugMonitor
    nullptr,
    Fault_Handler, // PendSV
    SysTick_Handler,
};
