// usb_hid.Device: report-ID lookup, sending input reports and reading the
// host's output reports; see Device.h for how objects and records relate.
//
// Sending waits (running background work, so the stack moves the previous
// report) until the interface can take a report, for up to two seconds. A
// suspended host is asked to wake up and the report is dropped: it would
// describe a state the host never saw change, and the next report carries
// the current one.
#include "shared-module/usb_hid/Device.h"

#include <cstring>

#include "lib/usb/usb_device.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/scheduler.h"
#include "shared-bindings/usb_hid/Device.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr uint64_t SEND_WAIT_MS = 2000;

// A Device made by Python: the handle and the record it owns.
struct user_device_t {
    usb_hid_device_obj_t object;
    usb_hid_device_t record;
};

// The built-in records are constants; nothing writes through these handles
// (their records have no buffers, so no flag is ever set or cleared).
usb_hid_device_t *builtin(const usb_hid_device_t &record) { return const_cast<usb_hid_device_t *>(&record); }

void wait_until_ready() {
    uint64_t start = supervisor_ticks_ms64();
    while (!tud_hid_n_ready(0) && supervisor_ticks_ms64() - start < SEND_WAIT_MS) {
        background_callback_run_all();
        gk_handle_pending(true);
        if (!tud_hid_n_ready(0)) {
            port_interrupt_after_ticks(1);
            port_idle_until_interrupt();
        }
    }
}

}  // namespace

const usb_hid_device_obj_t usb_hid_device_keyboard_obj = {{&usb_hid_device_type}, builtin(usb_hid_device_keyboard)};
const usb_hid_device_obj_t usb_hid_device_mouse_obj = {{&usb_hid_device_type}, builtin(usb_hid_device_mouse)};
const usb_hid_device_obj_t usb_hid_device_consumer_control_obj = {{&usb_hid_device_type},
                                                                  builtin(usb_hid_device_consumer_control)};

gk_obj_t common_hal_usb_hid_device_construct(const gk_obj_type_t *type, const uint8_t *report_descriptor,
                                             size_t report_descriptor_length, uint16_t usage_page, uint16_t usage,
                                             size_t num_report_ids, const uint8_t *report_ids,
                                             const uint8_t *in_report_lengths, const uint8_t *out_report_lengths) {
    user_device_t *self = gk_obj_malloc(user_device_t, type);
    self->object.device = &self->record;
    usb_hid_device_t &record = self->record;
    if (report_descriptor_length > 0) {
        auto *copy = static_cast<uint8_t *>(m_malloc_without_collect(report_descriptor_length));
        memcpy(copy, report_descriptor, report_descriptor_length);
        record.report_descriptor = copy;
    }
    record.report_descriptor_length = uint16_t(report_descriptor_length);
    record.usage_page = usage_page;
    record.usage = usage;
    record.num_report_ids = uint8_t(num_report_ids);
    memcpy(record.report_ids, report_ids, num_report_ids);
    memcpy(record.in_report_lengths, in_report_lengths, num_report_ids);
    memcpy(record.out_report_lengths, out_report_lengths, num_report_ids);
    return GK_OBJ_FROM_PTR(&self->object);
}

size_t common_hal_usb_hid_device_validate_report_id(usb_hid_device_obj_t *self, gk_int_t report_id) {
    const usb_hid_device_t &record = *self->device;
    if (report_id < 0 && record.num_report_ids == 1) {
        return 0;
    }
    for (size_t i = 0; i < record.num_report_ids; ++i) {
        if (report_id == record.report_ids[i]) {
            return i;
        }
    }
    gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), GK_QSTR_report_id);
}

void common_hal_usb_hid_device_send_report(usb_hid_device_obj_t *self, const uint8_t *report, size_t length,
                                           gk_int_t report_id) {
    size_t index = common_hal_usb_hid_device_validate_report_id(self, report_id);
    if (length != self->device->in_report_lengths[index]) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d"), GK_QSTR_report,
                                 int(self->device->in_report_lengths[index]));
    }
    wait_until_ready();
    if (tud_suspended()) {
        tud_remote_wakeup();
        return;
    }
    if (!tud_hid_n_ready(0)) {
        gk_raise_msg(&gk_type_OSError, GK_ERROR_TEXT("USB busy"));
    }
    if (!usb_hid_send_report(self->device, index, report, length)) {
        gk_raise_msg(&gk_type_OSError, GK_ERROR_TEXT("USB error"));
    }
}

gk_obj_t common_hal_usb_hid_device_get_last_received_report(usb_hid_device_obj_t *self, gk_int_t report_id) {
    size_t index = common_hal_usb_hid_device_validate_report_id(self, report_id);
    usb_hid_device_t &record = *self->device;
    if (!record.out_report_buffers_updated[index]) {
        return gk_const_none;
    }
    record.out_report_buffers_updated[index] = 0;
    return gk_obj_new_bytes(record.out_report_buffers[index], record.out_report_lengths[index]);
}
