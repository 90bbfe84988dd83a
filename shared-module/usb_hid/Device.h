// usb_hid.Device: a Python handle on a HID device record.
//
// The record itself (report descriptor, IDs, lengths, report buffers) is the
// HID function's (supervisor/shared/usb/usb_functions.h). A Device made by
// Python owns a record in the same heap block, its report descriptor copied
// into a heap buffer; the built-in devices point at the function's constant
// records, and the devices of usb_hid.devices at the active records, which
// are the ones the host's output reports reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "supervisor/shared/usb/usb_functions.h"

struct usb_hid_device_obj_t {
    gk_obj_base_t base;
    usb_hid_device_t *device;
};

// Device.KEYBOARD, Device.MOUSE, Device.CONSUMER_CONTROL.
extern const usb_hid_device_obj_t usb_hid_device_keyboard_obj;
extern const usb_hid_device_obj_t usb_hid_device_mouse_obj;
extern const usb_hid_device_obj_t usb_hid_device_consumer_control_obj;
