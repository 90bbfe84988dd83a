// The simulated interrupt controller: how device models interrupt the firmware.
//
// The firmware runs on one thread. Device models (the RTC, the console bridge,
// the USB device controller, ...) never call firmware code from another thread;
// they record what happened in their own state and raise an interrupt line.
// A raised line stays pending until the firmware thread reaches a poll point
// (an idle, a wait loop, a serial read, a service point of the interpreter,
// re-enabling interrupts) with interrupts unmasked; there the handler
// registered for the line (NVIC_SetVector) runs, on the firmware thread, with
// the active-vector field of the interrupt control register set to 16 + line,
// exactly as an exception handler runs on the board. Handlers do not nest.
//
// Using it from a device model:
//   1. update the model's state (under the model's own lock if a helper thread
//      does it), then call sim_irq_raise(USB_IRQn);
//   2. the firmware's handler (registered with NVIC_SetVector(USB_IRQn, ...)
//      and enabled with NVIC_EnableIRQ) reads the model's registers.
// sim_irq_raise is safe from any thread and from signal handlers; it also wakes
// a firmware thread that idles. In virtual time, models should act from timers
// (sim/clock.h) on the firmware thread so that runs are deterministic; helper
// threads are for real-time mode only.
#pragma once

#include <cstdint>

// Interrupt lines, numbered as the chip's IRQn values (the highest the port
// uses is UART3's, 88).
constexpr unsigned SIM_IRQ_LINES = 128;
using sim_irq_handler_t = void (*)();

// Any thread: mark `line` pending and wake the firmware thread.
void sim_irq_raise(unsigned line);
// Firmware thread: clear a pending line without running its handler.
void sim_irq_clear(unsigned line);

// The firmware side, used by the chip stand-in's NVIC and PRIMASK calls.
void sim_irq_set_handler(unsigned line, sim_irq_handler_t handler);
void sim_irq_enable(unsigned line);
void sim_irq_disable(unsigned line);
void sim_irq_mask();    // PRIMASK set
void sim_irq_unmask();  // PRIMASK clear; a poll point
bool sim_irq_masked();

// True when a raised, enabled line could run now (unmasked, not in a handler).
bool sim_irq_deliverable();
// Poll point: run the handlers of all deliverable lines. Returns true when at
// least one ran.
bool sim_irq_poll();
// 16 + line while a handler runs, else 0 (what the chip's ICSR reports).
uint32_t sim_irq_active_vector();
