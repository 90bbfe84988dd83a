// USB bring-up, the background task and the device stack's bus and serial-line
// callbacks; see usb.h for the design.
#include "supervisor/shared/usb/usb.h"

#include "lib/usb/usb_device.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/usb/usb_console.h"
#include "supervisor/shared/usb/usb_functions.h"
#include "supervisor/shared/usb/usb_msc_storage.h"

namespace {
background_callback_t usb_callback;
bool started = false;
constexpr uint8_t CTRL_C = 3;
constexpr uint32_t BOOTLOADER_BAUD_RATE = 1200;
}  // namespace

void usb_set_defaults() {
    storage_usb_set_defaults();
    usb_cdc_set_defaults();
    usb_hid_set_defaults();
    usb_midi_set_defaults();
}

void usb_setup_with_vm() {
    usb_hid_setup_devices();
    usb_midi_setup_ports();
}

void usb_init() {
    if (started || !usb_build_descriptors(custom_usb_identification)) {
        return;
    }
    init_usb_hardware();
    usb_hid_build_report_descriptor();
    if (!tud_rhport_init(0, TUD_SPEED_HIGH)) {
        return;
    }
    started = true;
    if (usb_cdc_console_enabled()) {
        // Ctrl-C is looked at as it arrives, ahead of the bytes queued before it.
        tud_cdc_n_set_wanted_char(0, CTRL_C);
    }
    post_usb_init();
}

bool usb_started() { return started; }

void usb_background() {
    if (!started || !tusb_inited()) {
        return;
    }
    tud_task_ext(UINT32_MAX, false);
    tud_cdc_n_write_flush(0);
}

namespace {
void usb_background_callback(void *) { usb_background(); }
}  // namespace

void usb_background_schedule() { background_callback_add(&usb_callback, usb_background_callback, nullptr); }

void usb_irq_handler(int instance) {
    dcd_int_handler(uint8_t(instance));
    usb_background_schedule();
}

bool usb_connected() { return started && tud_mounted() && !tud_suspended(); }

void usb_disconnect() {
    if (started) {
        tud_disconnect();
    }
}

// ---- Bus events ------------------------------------------------------------------

void tud_mount_cb(void) { usb_msc_mount(); }
void tud_umount_cb(void) { usb_msc_umount(); }
void tud_suspend_cb(bool) {}
void tud_resume_cb(void) {}

// ---- Serial-line events on the console ---------------------------------------------

void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool) {
    // Only the console's line means anything here (the data channel, when it
    // is instance 0 without a console, is the program's own).
    if (itf != 0 || !usb_cdc_console_enabled()) {
        return;
    }
    if (dtr) {
        supervisor_status_bar_request_update(true);
        return;
    }
    // Dropping DTR at 1200 baud is the convention for "restart into the
    // bootloader"; on this board that is a plain reset.
    tud_cdc_line_coding_t coding;
    tud_cdc_n_get_line_coding(0, &coding);
    if (coding.bit_rate == BOOTLOADER_BAUD_RATE) {
        reset_to_bootloader();
    }
}

// Waking the main loop is a no-op on this board: its idle never sleeps.

void tud_cdc_rx_wanted_cb(uint8_t itf, char wanted) {
    int interrupt_char = usb_console_interrupt_char();
    if (interrupt_char >= 0 && static_cast<uint8_t>(wanted) == interrupt_char) {
        // Whatever was typed before the interrupt is dropped with it.
        tud_cdc_n_read_flush(itf);
        usb_console_schedule_keyboard_interrupt();
    }
}

void tud_cdc_send_break_cb(uint8_t itf, uint16_t duration_ms) {
    if (usb_cdc_console_enabled() && usb_console_interrupt_char() != -1 && itf == 0 && duration_ms != 0) {
        usb_console_schedule_keyboard_interrupt();
    }
}

void tud_cdc_rx_cb(uint8_t) {}
