// The HID function of the device: the logical devices boot.py chose, the
// 32-byte interface block, the combined report descriptor the host reads, the
// report buffers and the stack's HID callbacks.
//
// The devices are told apart by report IDs inside one HID interface. Three
// sets of records are kept, all in static memory: the enabled devices (what
// boot.py chose, copied by value; the defaults until then), the boot device
// (the boot keyboard or mouse, used instead of the enabled ones from the first
// run after the host asked for the boot protocol), and which of the two is
// active. Nothing here points into an interpreter heap: enable copies the
// report descriptors into one port-heap block, which becomes the combined
// report descriptor when USB starts, and the report buffers of the active
// devices are port-heap blocks made at the first set-up that needs them and
// kept for the power cycle. The host may write an output report (a keyboard's
// LEDs) at any time, between runs as well, and it always lands in a live
// buffer.
//
// Lengths from the host are checked before they are used: a SET_REPORT must
// match the length of the output report it names, and an empty one carries
// no report ID to read.
#include <cstring>

#include "lib/usb/usb_device.h"
#include "supervisor/port.h"
#include "supervisor/shared/usb/usb_functions.h"

namespace {

constexpr uint8_t keyboard_report_descriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75,
    0x08, 0x15, 0x00, 0x26, 0xff, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2a, 0xff, 0x00, 0x81, 0x00, 0xc0};
constexpr uint8_t mouse_report_descriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xa1, 0x01, 0x09, 0x01, 0xa1, 0x00, 0x85, 0x02, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x05, 0x15, 0x00, 0x25, 0x01, 0x95, 0x05, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x03,
    0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7f, 0x75, 0x08, 0x95, 0x02,
    0x81, 0x06, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7f, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xc0, 0xc0};
constexpr uint8_t consumer_control_report_descriptor[] = {
    0x05, 0x0c, 0x09, 0x01, 0xa1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x15,
    0x01, 0x26, 0x8c, 0x02, 0x19, 0x01, 0x2a, 0x8c, 0x02, 0x81, 0x00, 0xc0};
static_assert(sizeof keyboard_report_descriptor == 67);
static_assert(sizeof mouse_report_descriptor == 64);
static_assert(sizeof consumer_control_report_descriptor == 25);

// One report ID with its input and output lengths.
constexpr usb_hid_device_t device_record(const uint8_t *descriptor, uint16_t descriptor_length, uint8_t report_id,
                                         uint8_t in_length, uint8_t out_length, uint16_t usage_page,
                                         uint16_t usage) {
    usb_hid_device_t d{};
    d.report_descriptor = descriptor;
    d.report_descriptor_length = descriptor_length;
    d.report_ids[0] = report_id;
    d.in_report_lengths[0] = in_length;
    d.out_report_lengths[0] = out_length;
    d.usage_page = usage_page;
    d.usage = usage;
    d.num_report_ids = 1;
    return d;
}

constexpr usb_hid_device_t keyboard =
    device_record(keyboard_report_descriptor, sizeof keyboard_report_descriptor, 1, 8, 1, 0x01, 0x06);
constexpr usb_hid_device_t mouse =
    device_record(mouse_report_descriptor, sizeof mouse_report_descriptor, 2, 4, 0, 0x01, 0x02);
constexpr usb_hid_device_t consumer_control = device_record(
    consumer_control_report_descriptor, sizeof consumer_control_report_descriptor, 3, 2, 0, 0x0C, 0x01);
constexpr usb_hid_device_t boot_keyboard = device_record(nullptr, 0, 0, 8, 1, 0x01, 0x06);
constexpr usb_hid_device_t boot_mouse = device_record(nullptr, 0, 0, 4, 0, 0x01, 0x02);

constexpr uint8_t hid_template[USB_HID_DESCRIPTOR_LENGTH] = {
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x03, 0x00, 0x00, 0xFF,  // interface*, subclass*, protocol*, string*
    0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0xFF, 0xFF,  // HID 1.11, report descriptor length*
    0x07, 0x05, 0xFF, 0x03, 0x40, 0x00, 0x08,              // interrupt IN*
    0x07, 0x05, 0xFF, 0x03, 0x40, 0x00, 0x08,              // interrupt OUT*
};

enum : size_t {
    INTERFACE_NUMBER = 2,
    INTERFACE_SUBCLASS = 6,
    INTERFACE_PROTOCOL = 7,
    INTERFACE_STRING = 8,
    REPORT_LENGTH = 16,
    IN_ENDPOINT = 20,
    OUT_ENDPOINT = 27,
};

constexpr size_t NAME_BUFFER_SIZE = USB_INTERFACE_NAME_MAX_LENGTH + 2;

usb_hid_device_t enabled_devices[USB_HID_MAX_DEVICES] = {keyboard, mouse, consumer_control};
size_t enabled_count = 3;
uint8_t boot_device = 0;
bool boot_device_requested = false;
usb_hid_device_t boot_record;

usb_hid_device_t *active_devices = enabled_devices;
size_t active_count = 3;
usb_hid_device_t *published_devices = nullptr;
size_t published_count = 0;

uint8_t *enabled_descriptors = nullptr;  // enable's copy of the chosen descriptors
uint8_t *report_descriptor = nullptr;    // the combined one, once USB has started
char *custom_interface_name = nullptr;

void free_report_buffers(usb_hid_device_t &device) {
    for (size_t i = 0; i < USB_HID_MAX_REPORT_IDS; ++i) {
        port_free(device.in_report_buffers[i]);
        port_free(device.out_report_buffers[i]);
        device.in_report_buffers[i] = nullptr;
        device.out_report_buffers[i] = nullptr;
        device.out_report_buffers_updated[i] = 0;
    }
}

// A zero-filled port-heap block, or null (no room, or a length of 0).
uint8_t *new_report_buffer(size_t length) {
    auto *buffer = length ? static_cast<uint8_t *>(port_malloc(length, false)) : nullptr;
    if (buffer) {
        memset(buffer, 0, length);
    }
    return buffer;
}

void create_report_buffers(usb_hid_device_t &device) {
    for (size_t i = 0; i < device.num_report_ids; ++i) {
        if (!device.in_report_buffers[i]) {
            device.in_report_buffers[i] = new_report_buffer(device.in_report_lengths[i]);
        }
        if (!device.out_report_buffers[i]) {
            device.out_report_buffers[i] = new_report_buffer(device.out_report_lengths[i]);
        }
        device.out_report_buffers_updated[i] = 0;
    }
}

// The active device that owns `report_id`, with the ID's index, or null.
usb_hid_device_t *device_with_report_id(uint8_t report_id, size_t *index) {
    for (size_t d = 0; d < active_count; ++d) {
        usb_hid_device_t &device = active_devices[d];
        for (size_t i = 0; i < device.num_report_ids; ++i) {
            if (device.report_ids[i] == report_id) {
                *index = i;
                return &device;
            }
        }
    }
    return nullptr;
}

}  // namespace

const usb_hid_device_t usb_hid_device_keyboard = keyboard;
const usb_hid_device_t usb_hid_device_mouse = mouse;
const usb_hid_device_t usb_hid_device_consumer_control = consumer_control;
const usb_hid_device_t usb_hid_device_boot_keyboard = boot_keyboard;
const usb_hid_device_t usb_hid_device_boot_mouse = boot_mouse;

void usb_hid_set_defaults() {
    for (usb_hid_device_t &device : enabled_devices) {
        free_report_buffers(device);
    }
    port_free(enabled_descriptors);
    enabled_descriptors = nullptr;
    enabled_devices[0] = keyboard;
    enabled_devices[1] = mouse;
    enabled_devices[2] = consumer_control;
    enabled_count = 3;
    boot_device = 0;
    boot_device_requested = false;
    active_devices = enabled_devices;
    active_count = enabled_count;
    published_devices = nullptr;
    published_count = 0;
}

usb_hid_enable_result common_hal_usb_hid_enable(const usb_hid_device_t *const *devices, size_t count,
                                                uint8_t boot) {
    if (usb_started()) {
        return usb_hid_enable_result::too_late;
    }
    size_t total = 0;
    for (size_t i = 0; i < count && count <= USB_HID_MAX_DEVICES; ++i) {
        total += devices[i]->report_descriptor_length;
    }
    if (count > USB_HID_MAX_DEVICES || boot > 2 || total > USB_HID_MAX_REPORT_DESCRIPTOR_LENGTH) {
        return usb_hid_enable_result::invalid;
    }
    uint8_t *copy = nullptr;
    if (total > 0) {
        copy = static_cast<uint8_t *>(port_malloc(total, false));
        if (!copy) {
            return usb_hid_enable_result::no_memory;
        }
    }
    // The sources may be the records being replaced: copy them out first.
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        if (devices[i]->report_descriptor_length > 0) {
            memcpy(copy + at, devices[i]->report_descriptor, devices[i]->report_descriptor_length);
        }
        at += devices[i]->report_descriptor_length;
    }
    usb_hid_device_t chosen[USB_HID_MAX_DEVICES];
    for (size_t i = 0; i < count; ++i) {
        chosen[i] = *devices[i];
    }
    usb_hid_set_defaults();
    at = 0;
    for (size_t i = 0; i < count; ++i) {
        usb_hid_device_t &device = enabled_devices[i];
        device = chosen[i];
        device.report_descriptor = device.report_descriptor_length > 0 ? copy + at : nullptr;
        at += device.report_descriptor_length;
        for (size_t r = 0; r < USB_HID_MAX_REPORT_IDS; ++r) {
            device.in_report_buffers[r] = nullptr;
            device.out_report_buffers[r] = nullptr;
            device.out_report_buffers_updated[r] = 0;
        }
    }
    enabled_descriptors = copy;
    enabled_count = count;
    active_count = count;
    boot_device = boot;
    published_devices = enabled_devices;
    published_count = count;
    return usb_hid_enable_result::ok;
}

bool usb_hid_enabled() { return enabled_count > 0; }
uint8_t usb_hid_boot_device() { return boot_device; }
uint8_t common_hal_usb_hid_get_boot_device() { return boot_device_requested ? boot_device : 0; }
size_t usb_hid_descriptor_length() { return USB_HID_DESCRIPTOR_LENGTH; }

bool common_hal_usb_hid_set_interface_name(const uint8_t *name, size_t length) {
    if (!custom_interface_name) {
        custom_interface_name = static_cast<char *>(port_malloc(NAME_BUFFER_SIZE, false));
        if (!custom_interface_name) {
            return false;
        }
    }
    length = length < NAME_BUFFER_SIZE - 1 ? length : NAME_BUFFER_SIZE - 1;
    memcpy(custom_interface_name, name, length);
    custom_interface_name[length] = 0;
    return true;
}

size_t usb_hid_report_descriptor_length() {
    size_t total = 0;
    for (size_t i = 0; i < enabled_count; ++i) {
        total += enabled_devices[i].report_descriptor_length;
    }
    return total;
}

size_t usb_hid_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *string_index,
                              uint16_t report_length, uint8_t boot) {
    memcpy(buffer, hid_template, sizeof hid_template);
    buffer[INTERFACE_NUMBER] = counts->current_interface++;
    if (boot != 0) {
        buffer[INTERFACE_SUBCLASS] = 1;
        buffer[INTERFACE_PROTOCOL] = boot;
    }
    usb_add_interface_string(*string_index, custom_interface_name ? custom_interface_name : "Korvane HID");
    buffer[INTERFACE_STRING] = (*string_index)++;
    buffer[REPORT_LENGTH] = uint8_t(report_length);
    buffer[REPORT_LENGTH + 1] = uint8_t(report_length >> 8);
    uint8_t endpoint = counts->current_endpoint;
    buffer[IN_ENDPOINT] = uint8_t(0x80 | endpoint);
    buffer[OUT_ENDPOINT] = uint8_t(endpoint + 1);
    counts->current_endpoint = uint8_t(endpoint + 2);
    counts->num_in_endpoints++;
    counts->num_out_endpoints++;
    return sizeof hid_template;
}

void usb_hid_build_report_descriptor() {
    size_t length = usb_hid_report_descriptor_length();
    if (enabled_count == 0 || length == 0) {
        return;
    }
    uint8_t *combined = enabled_descriptors;
    if (!combined) {
        // The defaults: their descriptors are constants.
        combined = static_cast<uint8_t *>(port_malloc(length, false));
        if (!combined) {
            return;
        }
        size_t at = 0;
        for (size_t i = 0; i < enabled_count; ++i) {
            memcpy(combined + at, enabled_devices[i].report_descriptor, enabled_devices[i].report_descriptor_length);
            at += enabled_devices[i].report_descriptor_length;
        }
    }
    enabled_descriptors = nullptr;
    report_descriptor = combined;
    for (size_t i = 0; i < enabled_count; ++i) {
        enabled_devices[i].report_descriptor = nullptr;
    }
}

void usb_hid_setup_devices() {
    if (boot_device != 0 && boot_device_requested) {
        const usb_hid_device_t &wanted = boot_device == 1 ? boot_keyboard : boot_mouse;
        if (boot_record.usage != wanted.usage || boot_record.num_report_ids == 0) {
            free_report_buffers(boot_record);
            boot_record = wanted;
        }
        active_devices = &boot_record;
        active_count = 1;
    } else {
        active_devices = enabled_devices;
        active_count = enabled_count;
    }
    for (size_t i = 0; i < active_count; ++i) {
        create_report_buffers(active_devices[i]);
    }
    published_devices = active_devices;
    published_count = active_count;
}

usb_hid_device_t *usb_hid_published_devices(size_t *count) {
    *count = published_count;
    return published_devices;
}

bool usb_hid_send_report(usb_hid_device_t *device, size_t index, const uint8_t *report, size_t length) {
    if (length > UINT16_MAX || !tud_hid_n_report(0, device->report_ids[index], report, uint16_t(length))) {
        return false;
    }
    if (device->in_report_buffers[index] && length == device->in_report_lengths[index]) {
        memcpy(device->in_report_buffers[index], report, length);
    }
    return true;
}

// ---- Stack callbacks ----------------------------------------------------------------

const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return report_descriptor; }

void tud_hid_set_protocol_cb(uint8_t, uint8_t protocol) { boot_device_requested = protocol == HID_PROTOCOL_BOOT; }

uint16_t tud_hid_get_report_cb(uint8_t, uint8_t report_id, hid_report_type_t type, uint8_t *buffer,
                               uint16_t requested_length) {
    if (type != HID_REPORT_TYPE_INPUT && type != HID_REPORT_TYPE_FEATURE) {
        return 0;
    }
    size_t index;
    usb_hid_device_t *device = device_with_report_id(report_id, &index);
    if (!device || !device->in_report_buffers[index]) {
        return 0;
    }
    uint16_t length = device->in_report_lengths[index];
    length = length < requested_length ? length : requested_length;
    memcpy(buffer, device->in_report_buffers[index], length);
    return length;
}

void tud_hid_set_report_cb(uint8_t, uint8_t report_id, hid_report_type_t, const uint8_t *buffer, uint16_t size) {
    size_t index;
    usb_hid_device_t *device;
    if (report_id == 0) {
        // Report ID 0 is either a device without IDs, whose report is all of
        // the data, or "look at the first byte" (reports on the OUT endpoint).
        device = device_with_report_id(0, &index);
        bool whole = device && device->out_report_buffers[index] && device->out_report_lengths[index] == size;
        if (!whole) {
            if (size == 0) {
                return;  // no byte to take the ID from
            }
            report_id = buffer[0];
            ++buffer;
            --size;
        }
    }
    device = device_with_report_id(report_id, &index);
    if (!device || !device->out_report_buffers[index] || device->out_report_lengths[index] != size) {
        return;
    }
    memcpy(device->out_report_buffers[index], buffer, size);
    device->out_report_buffers_updated[index] = 1;
}
