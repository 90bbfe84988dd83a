// Connects the simulated USB controller's interrupt to the simulator's
// interrupt controller: each event the model records raises USB_IRQn, and the
// simulator runs the handler registered for that line (the port's USB handler,
// which calls dcd_int_handler) at the firmware thread's next poll point.
#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/usbhs.h"
#include "sim/interrupts.h"

namespace {
void raise_usb_line() { sim_irq_raise(USB_IRQn); }
}  // namespace

void usbhs_use_simulator_interrupt_line(void) { usbhs_set_irq_raise(raise_usb_line); }
