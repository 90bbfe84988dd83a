// The mass-storage function: the internal drive as a SCSI disk with one
// logical unit, and its 23-byte interface block.
//
// Until the internal drive's block device is wired in, the unit has no medium:
// TEST UNIT READY answers not ready, so a host sees an empty card reader
// rather than a disk that fails its reads.
#include <cstring>

#include "lib/usb/usb_device.h"
#include "supervisor/shared/usb/usb_functions.h"

namespace {

bool storage_is_enabled = true;
bool ejected = true;

constexpr uint8_t msc_template[USB_MSC_DESCRIPTOR_LENGTH] = {
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x08, 0x06, 0x50, 0xFF,  // interface*, SCSI, bulk-only, string*
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // bulk IN*
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // bulk OUT*
};

enum : size_t { INTERFACE_NUMBER = 2, INTERFACE_STRING = 8, IN_ENDPOINT = 11, OUT_ENDPOINT = 18 };

void copy_padded(uint8_t *out, size_t size, const char *text) {
    memset(out, ' ', size);
    size_t length = strlen(text);
    memcpy(out, text, length < size ? length : size);
}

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

void usb_msc_mount() { ejected = false; }
void usb_msc_umount() {}

uint8_t tud_msc_get_maxlun_cb(void) { return 1; }

void tud_msc_inquiry_cb(uint8_t, uint8_t vendor_id[8], uint8_t product_id[16], uint8_t product_rev[4]) {
    copy_padded(vendor_id, 8, "Analog D");
    copy_padded(product_id, 16, "MAX32690 EvKit");
    copy_padded(product_rev, 4, "1.0");
}

bool tud_msc_test_unit_ready_cb(uint8_t) {
    tud_msc_set_sense(0, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
    return false;
}

bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t, uint8_t) {
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
    return false;
}

int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t[16], void *, uint16_t) {
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
    return -1;
}
