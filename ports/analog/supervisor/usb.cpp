// The board's side of USB: power, clocks and reset of the high-speed USB
// block, and its interrupt vector, which hands the interrupt to the stack.
//
// On the simulated board the controller is the chip model's (usbhs.h), whose
// interrupt line is the simulator's USB_IRQn, and the computer on the other end
// of the cable is the simulator's (sim/usb_bridge.h): once the stack runs, the
// board lets it enumerate and open the console before going on.
#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/usbhs.h"
#include "sim/clock.h"
#include "sim/usb_bridge.h"
#include "supervisor/port.h"
#include "supervisor/shared/usb/usb.h"

namespace {
// Rounds of interrupts and USB work the host gets to bring the board up.
constexpr int HOST_BRING_UP_ROUNDS = 20000;
void USB_IRQHandler() { usb_irq_handler(0); }
}  // namespace

void init_usb_hardware() {
    MXC_SYS_ClockSourceEnable(MXC_SYS_CLOCK_IPO);
    MXC_REG32(MXC_USB_POWER_REGISTER) = MXC_REG32(MXC_USB_POWER_REGISTER) | 1;
    MXC_SYS_ClockEnable(MXC_SYS_PERIPH_CLOCK_USB);
    MXC_SYS_Reset_Periph(MXC_SYS_RESET0_USB);
    usbhs_use_simulator_interrupt_line();
    NVIC_SetVector(USB_IRQn, USB_IRQHandler);
    NVIC_EnableIRQ(USB_IRQn);
}

// Only the USB work runs meanwhile: other background work (the status bar's
// update once the console opens) waits until the serial layer is set up.
void post_usb_init() {
    for (int round = 0; round < HOST_BRING_UP_ROUNDS && !sim_usb_bridge_settled(); ++round) {
        port_background_task();  // delivers the interrupts
        usb_background();
        sim_idle();
    }
}
