// The HID function's part of the device: the chosen logical devices, the
// 32-byte interface block and the combined report descriptor the host reads.
//
// The devices are told apart by report IDs inside one HID interface; the
// combined report descriptor is their descriptors end to end, built once when
// USB starts and kept in the port heap for the whole power cycle. A boot device
// (keyboard 1, mouse 2) makes the interface a boot interface (subclass 1,
// protocol = the device number).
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

const usb_hid_device_t *devices[USB_HID_MAX_DEVICES];
size_t device_count = 0;
uint8_t boot_device = 0;
uint8_t *report_descriptor = nullptr;

}  // namespace

const usb_hid_device_t usb_hid_device_keyboard = {keyboard_report_descriptor, sizeof keyboard_report_descriptor,
                                                  0x01, 0x06};
const usb_hid_device_t usb_hid_device_mouse = {mouse_report_descriptor, sizeof mouse_report_descriptor, 0x01, 0x02};
const usb_hid_device_t usb_hid_device_consumer_control = {
    consumer_control_report_descriptor, sizeof consumer_control_report_descriptor, 0x0C, 0x01};

void usb_hid_set_defaults() {
    devices[0] = &usb_hid_device_keyboard;
    devices[1] = &usb_hid_device_mouse;
    devices[2] = &usb_hid_device_consumer_control;
    device_count = 3;
    boot_device = 0;
}

bool common_hal_usb_hid_enable(const usb_hid_device_t *const *chosen, size_t count, uint8_t boot) {
    if (usb_connected() || count > USB_HID_MAX_DEVICES || boot > 2) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        devices[i] = chosen[i];
    }
    device_count = count;
    boot_device = boot;
    return true;
}

bool usb_hid_enabled() { return device_count > 0; }
uint8_t usb_hid_boot_device() { return boot_device; }
size_t usb_hid_descriptor_length() { return USB_HID_DESCRIPTOR_LENGTH; }

size_t usb_hid_report_descriptor_length() {
    size_t total = 0;
    for (size_t i = 0; i < device_count; ++i) {
        total += devices[i]->report_descriptor_length;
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
    usb_add_interface_string(*string_index, "Korvane HID");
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
    if (device_count == 0 || length == 0) {
        return;
    }
    auto *combined = static_cast<uint8_t *>(port_malloc(length, false));
    if (!combined) {
        return;
    }
    size_t at = 0;
    for (size_t i = 0; i < device_count; ++i) {
        if (devices[i]->report_descriptor) {
            memcpy(combined + at, devices[i]->report_descriptor, devices[i]->report_descriptor_length);
            at += devices[i]->report_descriptor_length;
        }
    }
    report_descriptor = combined;
}

// Report buffers live on the interpreter heap and come with the usb_hid module.
void usb_hid_setup_devices() {}

const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return report_descriptor; }
