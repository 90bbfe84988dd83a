// usb_hid.Device: argument checking of the HID device type, and the portable
// operations it calls (shared-module/usb_hid).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/usb_hid/Device.h"

extern const gk_obj_type_t usb_hid_device_type;

// A new Device owning a record with a heap copy of the report descriptor; the
// arguments have been checked (lengths 1..6, IDs and report lengths 0..255).
gk_obj_t common_hal_usb_hid_device_construct(const gk_obj_type_t *type, const uint8_t *report_descriptor,
                                             size_t report_descriptor_length, uint16_t usage_page, uint16_t usage,
                                             size_t num_report_ids, const uint8_t *report_ids,
                                             const uint8_t *in_report_lengths, const uint8_t *out_report_lengths);
// The index of `report_id` among the device's IDs (-1: its only one); raises
// ValueError "Invalid report_id" otherwise.
size_t common_hal_usb_hid_device_validate_report_id(usb_hid_device_obj_t *self, gk_int_t report_id);
// Raises ValueError for a report of the wrong length, OSError "USB busy" when
// the interface stayed busy for two seconds and "USB error" when the stack
// refused the report; returns without sending while the host is suspended
// (after asking it to wake up).
void common_hal_usb_hid_device_send_report(usb_hid_device_obj_t *self, const uint8_t *report, size_t length,
                                           gk_int_t report_id);
// The host's last output report for the ID as new bytes, once; else None.
gk_obj_t common_hal_usb_hid_device_get_last_received_report(usb_hid_device_obj_t *self, gk_int_t report_id);
