// The board's side of the in-process USB tests; see the header.
#include "tests/unit/supervisor/usb_stack_fixture.h"

#include <cstdlib>
#include <cstring>

#include "ports/analog/chip/usbhs.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/usb/usb.h"

// Plays the board on the host's own thread: hooks become counters, and deferred work waits in a
// single slot until the pump runs it. The simulated controller's interrupt is bound to
// usb_irq_handler when the hardware is initialised, so polling the controller can queue the
// callback that the same pump call then runs.
int usb_fake_interrupt_char = -1;
int usb_fake_keyboard_interrupts = 0;
int usb_fake_forced_status_updates = 0;

namespace {
background_callback_t *queued = nullptr;
}  // namespace

void *port_malloc(size_t size, bool) { return malloc(size); }
void port_free(void *ptr) { free(ptr); }
void reset_into_safe_mode(safe_mode_t) { abort(); }
void reset_to_bootloader() { throw bootloader_reset{}; }
void common_hal_mcu_processor_get_uid(uint8_t *raw_id) { memset(raw_id, 0x5A, 12); }
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    queued = cb;
}
// The bool adds 1 or 0, so unforced requests leave the count alone.
void supervisor_status_bar_request_update(bool force) { usb_fake_forced_status_updates += force; }
int kr_interrupt_char() { return usb_fake_interrupt_char; }
void kr_schedule_keyboard_interrupt() { ++usb_fake_keyboard_interrupts; }
void usb_msc_mount() {}
void usb_msc_umount() {}
void init_usb_hardware() {
    usbhs_set_irq_handler([] { usb_irq_handler(0); });
}
void post_usb_init() {}

void usb_fake_pump() {
    usbhs_poll();
    if (background_callback_t *cb = queued) {
        // Emptied before the call, so a callback that queues itself again is kept for the next
        // pump.
        queued = nullptr;
        cb->fun(cb->data);
    }
}
