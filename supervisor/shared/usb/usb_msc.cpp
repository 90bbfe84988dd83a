// The mass-storage function's part of the configuration: whether the drive is
// offered to the host, and its 23-byte interface block (one interface with a
// bulk endpoint pair, SCSI transparent command set over bulk-only transport).
#include <cstring>

#include "supervisor/shared/usb/usb_functions.h"

namespace {

bool storage_is_enabled = true;

constexpr uint8_t msc_template[USB_MSC_DESCRIPTOR_LENGTH] = {
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x08, 0x06, 0x50, 0xFF,  // interface*, SCSI, bulk-only, string*
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // bulk IN*
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // bulk OUT*
};

enum : size_t { INTERFACE_NUMBER = 2, INTERFACE_STRING = 8, IN_ENDPOINT = 11, OUT_ENDPOINT = 18 };

}  // namespace

void storage_usb_set_defaults() { storage_is_enabled = true; }
bool storage_usb_enabled() { return storage_is_enabled; }

bool common_hal_storage_usb_enable(bool enabled) {
    if (usb_connected()) {
        return false;
    }
    storage_is_enabled = enabled;
    return true;
}

size_t usb_msc_descriptor_length() { return USB_MSC_DESCRIPTOR_LENGTH; }

size_t usb_msc_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *string_index) {
    memcpy(buffer, msc_template, sizeof msc_template);
    buffer[INTERFACE_NUMBER] = counts->current_interface++;
    uint8_t endpoint = counts->current_endpoint;
    buffer[IN_ENDPOINT] = uint8_t(0x80 | endpoint);
    buffer[OUT_ENDPOINT] = uint8_t(endpoint + 1);
    counts->current_endpoint = uint8_t(endpoint + 2);
    counts->num_in_endpoints++;
    counts->num_out_endpoints++;
    usb_add_interface_string(*string_index, "Korvane Mass Storage");
    buffer[INTERFACE_STRING] = (*string_index)++;
    return sizeof msc_template;
}

