// The console over CDC instance 0. All its operations are plain calls into
// the stack's FIFOs; moving bytes over the bus is usb_background's work.
#include "supervisor/shared/usb/usb_console.h"

#include "lib/usb/usb_device.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_functions.h"

namespace {
bool console_ready() { return usb_started() && usb_cdc_console_enabled(); }
}  // namespace

bool usb_cdc_console_connected() { return console_ready() && tud_cdc_n_connected(0); }
uint32_t usb_cdc_console_available() { return console_ready() ? tud_cdc_n_available(0) : 0; }

int usb_cdc_console_read() {
    uint8_t byte;
    return console_ready() && tud_cdc_n_read(0, &byte, 1) == 1 ? byte : -1;
}

uint32_t usb_cdc_console_write(const char *text, uint32_t length) {
    return console_ready() ? tud_cdc_n_write(0, text, length) : 0;
}

uint32_t usb_cdc_console_write_room() { return console_ready() ? tud_cdc_n_write_available(0) : 0; }

int usb_console_interrupt_char() { return kr_interrupt_char(); }
void usb_console_schedule_keyboard_interrupt() { kr_schedule_keyboard_interrupt(); }
