// The status bar; see status_bar.h.
#include "supervisor/shared/status_bar.h"

#include "shared-module/supervisor/StatusBar.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/identification.h"
#include "supervisor/shared/serial.h"

namespace {

bool suspended = false;
bool forced_dirty = false;
background_callback_t update_callback;

// Title text from names the user chose: every byte below 0x20 and 0x7F is
// left out (ESC or BEL would end the sequence early).
void write_title_text(const char *text) {
    const char *run = text;
    for (const char *p = text;; ++p) {
        uint8_t byte = static_cast<uint8_t>(*p);
        if (byte >= 0x20 && byte != 0x7F) {
            continue;
        }
        if (p > run) {
            serial_write_substring(run, uint32_t(p - run));
        }
        if (byte == 0) {
            return;
        }
        run = p + 1;
    }
}

void status_bar_background(void *) {
    if (!suspended && forced_dirty) {
        supervisor_status_bar_update();
    }
}

}  // namespace

void supervisor_status_bar_init() {
    suspended = false;
    forced_dirty = false;
}

void supervisor_status_bar_suspend() { suspended = true; }

void supervisor_status_bar_resume() {
    suspended = false;
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        forced_dirty = true;
    }
    background_callback_add(&update_callback, status_bar_background, nullptr);
}

void supervisor_status_bar_update() {
    if (suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    forced_dirty = false;
    supervisor_status_bar_obj_t &bar = shared_module_supervisor_status_bar_obj;
    bar.updated = true;
    // Only the console may show the title (there is no display), and only
    // when a terminal is there to read it.
    bool to_console = bar.console && serial_connected();
    bool console_was_disabled = !to_console && serial_console_write_disable(true);
    bool display_was_disabled = serial_display_write_disable(true);
    serial_write("\x1b]0;\xf0\x9f\x90\x8d");
    supervisor_execution_status(write_title_text);
    serial_write(" | ");
    serial_write(kr_firmware_version);
    serial_write("\x1b\\");
    if (!to_console) {
        serial_console_write_disable(console_was_disabled);
    }
    serial_display_write_disable(display_was_disabled);
}

void supervisor_status_bar_clear() {
    if (!suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}
