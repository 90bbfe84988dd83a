// Console fan-out. Reads prefer the board hook, then the port hook, then the
// USB serial console (CDC instance 0); writes go to all of them. On this board
// both hooks are empty, so the console is the USB serial channel alone.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "supervisor/port.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {
bool early_init_done = false;
bool console_write_disabled = false;
bool display_write_disabled = false;
bool first_write_done = false;
}  // namespace

void serial_early_init() {
    if (early_init_done) {
        return;
    }
    board_serial_early_init();
    port_serial_early_init();
    early_init_done = true;
}

void serial_init() {
    first_write_done = false;
    board_serial_init();
    port_serial_init();
}

bool serial_connected() {
    return (usb_cdc_console_enabled() && usb_cdc_console_connected()) || board_serial_connected() ||
           port_serial_connected();
}

uint32_t serial_bytes_available() {
    uint32_t count = usb_cdc_console_enabled() ? usb_cdc_console_available() : 0;
    return count + board_serial_bytes_available() + port_serial_bytes_available();
}

char serial_read() {
    if (board_serial_bytes_available()) {
        return board_serial_read();
    }
    if (port_serial_bytes_available()) {
        return port_serial_read();
    }
    if (usb_cdc_console_enabled() && usb_cdc_console_available()) {
        return char(usb_cdc_console_read());
    }
    return char(0xFF);
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (console_write_disabled || !usb_cdc_console_enabled()) {
        return length;
    }
    if (usb_cdc_console_connected()) {
        if (!first_write_done) {
            // Give a freshly opened terminal on the host time to settle.
            uint64_t until = supervisor_ticks_ms64() + 50;
            while (supervisor_ticks_ms64() < until) {
                port_interrupt_after_ticks(1);
                port_idle_until_interrupt();
            }
            first_write_done = true;
        }
        uint32_t taken = 0;
        while (taken < length && usb_cdc_console_connected()) {
            uint32_t now_taken = usb_cdc_console_write(text + taken, length - taken);
            taken += now_taken;
            if (cpu_interrupt_active()) {
                break;
            }
            usb_background();
            if (now_taken == 0) {
                // The FIFO is full until the controller has sent a packet.
                // (Returns at once on the board; the simulated board delivers
                // the bus's progress here.)
                port_idle_until_interrupt();
            }
        }
    }
    board_serial_write_substring(text, length);
    port_serial_write_substring(text, length);
    return length;
}

bool serial_writable() {
    if (console_write_disabled || !usb_cdc_console_enabled() || !usb_cdc_console_connected()) {
        return true;
    }
    return usb_cdc_console_write_room() > 0;
}

void serial_write(const char *text) { serial_write_substring(text, uint32_t(strlen(text))); }

void serial_write_compressed(gk_rom_error_text_t compressed) {
    char text[256];  // a message is at most 255 bytes
    serial_write(decompress(compressed, text));
}

bool serial_console_write_disable(bool disabled) {
    bool previous = console_write_disabled;
    console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = display_write_disabled;
    display_write_disabled = disabled;
    return previous;
}
