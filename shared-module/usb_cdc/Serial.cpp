// The CDC channels' byte movement with timeouts (see Serial.h).
//
// Reading and writing take what the stack's FIFOs give at once and, while
// more is wanted and time is left, run the background work (which moves
// packets over the bus) and sleep until the next interrupt or the deadline.
// Time is the 64-bit millisecond count, so a wait never wraps.
#include "shared-module/usb_cdc/Serial.h"

#include "lib/usb/usb_device.h"
#include "py/gkstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_functions.h"

usb_cdc_serial_obj_t usb_cdc_console_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 0};
usb_cdc_serial_obj_t usb_cdc_data_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 1};

namespace {

bool interrupted() { return GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL; }

// Whether the wait that started at `start` may go on; sleeps until something
// happens or the deadline passes.
bool wait_more(gk_float_t timeout, uint64_t start) {
    uint64_t waited = supervisor_ticks_ms64() - start;
    if (timeout >= 0 && gk_float_t(waited) > timeout * 1000) {
        return false;
    }
    background_callback_run_all();
    if (interrupted()) {
        return false;
    }
    uint32_t ticks = 1024;  // a second at most between looks
    if (timeout >= 0) {
        gk_float_t left_ms = timeout * 1000 - gk_float_t(waited) + 1;
        ticks = left_ms < 1000 ? uint32_t(left_ms) + 1 : ticks;
    }
    port_interrupt_after_ticks(ticks);
    port_idle_until_interrupt();
    return true;
}

}  // namespace

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t length) {
    size_t done = tud_cdc_n_read(self->idx, data, uint32_t(length));
    if (self->timeout == 0) {
        return done;
    }
    uint64_t start = supervisor_ticks_ms64();
    while (done < length) {
        if (!wait_more(self->timeout, start)) {
            break;
        }
        done += tud_cdc_n_read(self->idx, data + done, uint32_t(length - done));
    }
    return interrupted() ? 0 : done;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t length) {
    size_t done = tud_cdc_n_write(self->idx, data, uint32_t(length));
    tud_cdc_n_write_flush(self->idx);
    if (self->write_timeout == 0) {
        return done;
    }
    uint64_t start = supervisor_ticks_ms64();
    while (done < length) {
        if (!wait_more(self->write_timeout, start)) {
            break;
        }
        done += tud_cdc_n_write(self->idx, data + done, uint32_t(length - done));
        tud_cdc_n_write_flush(self->idx);
    }
    return interrupted() ? 0 : done;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) { return tud_cdc_n_available(self->idx); }

uint32_t common_hal_usb_cdc_serial_get_out_waiting(usb_cdc_serial_obj_t *self) {
    uint32_t free = tud_cdc_n_write_available(self->idx);
    return free < TUD_CDC_FIFO_SIZE ? TUD_CDC_FIFO_SIZE - free : 0;
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) { tud_cdc_n_read_flush(self->idx); }
void common_hal_usb_cdc_serial_reset_output_buffer(usb_cdc_serial_obj_t *self) { tud_cdc_n_write_clear(self->idx); }
void common_hal_usb_cdc_serial_flush(usb_cdc_serial_obj_t *self) { tud_cdc_n_write_flush(self->idx); }
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) { return tud_cdc_n_connected(self->idx); }
bool common_hal_usb_cdc_serial_readable(usb_cdc_serial_obj_t *self) { return tud_cdc_n_available(self->idx) > 0; }

bool common_hal_usb_cdc_serial_writable(usb_cdc_serial_obj_t *self) {
    return tud_cdc_n_write_available(self->idx) >= TUD_CDC_FIFO_SIZE;
}

bool shared_module_usb_cdc_enable(bool console, bool data) {
    if (!common_hal_usb_cdc_enable(console, data)) {
        return false;
    }
    usb_cdc_console_obj.idx = 0;
    usb_cdc_data_obj.idx = console ? 1 : 0;
    return true;
}
