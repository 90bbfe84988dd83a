// Default callbacks: what the stack does for a function the firmware does not
// describe. Each is a weak definition that the firmware's own replaces at link
// time. Defaults refuse rather than invent: no descriptors, no medium, no
// reports.
#include "lib/usb/usb_device.h"

// A weak definition gives way to an ordinary one of the same symbol without a duplicate-symbol
// error, so firmware can replace these one at a time and keep the rest.
#define USB_DEFAULT __attribute__((weak))

USB_DEFAULT const uint8_t *tud_descriptor_device_cb(void) { return nullptr; }
USB_DEFAULT const uint8_t *tud_descriptor_configuration_cb(uint8_t) { return nullptr; }
USB_DEFAULT const uint16_t *tud_descriptor_string_cb(uint8_t, uint16_t) { return nullptr; }

USB_DEFAULT void tud_mount_cb(void) {}
USB_DEFAULT void tud_umount_cb(void) {}
USB_DEFAULT void tud_suspend_cb(bool) {}
USB_DEFAULT void tud_resume_cb(void) {}

USB_DEFAULT void tud_cdc_line_state_cb(uint8_t, bool, bool) {}
USB_DEFAULT void tud_cdc_line_coding_cb(uint8_t, const tud_cdc_line_coding_t *) {}
USB_DEFAULT void tud_cdc_rx_cb(uint8_t) {}
USB_DEFAULT void tud_cdc_rx_wanted_cb(uint8_t, char) {}
USB_DEFAULT void tud_cdc_send_break_cb(uint8_t, uint16_t) {}

USB_DEFAULT uint8_t tud_msc_get_maxlun_cb(void) { return 1; }
// Leaves the three identification buffers untouched, so whatever the caller placed in them stands.
USB_DEFAULT void tud_msc_inquiry_cb(uint8_t, uint8_t[8], uint8_t[16], uint8_t[4]) {}
USB_DEFAULT bool tud_msc_test_unit_ready_cb(uint8_t) { return false; }
// Both outputs are written even with no medium: zero blocks says there is nothing to address,
// while the block size stays a usable non-zero 512.
USB_DEFAULT void tud_msc_capacity_cb(uint8_t, uint32_t *block_count, uint16_t *block_size) {
    *block_count = 0;
    *block_size = 512;
}
USB_DEFAULT bool tud_msc_is_writable_cb(uint8_t) { return false; }
// The signed result leaves room for a refusal: -1 cannot be mistaken for a byte count, whereas 0
// could be.
USB_DEFAULT int32_t tud_msc_read10_cb(uint8_t, uint32_t, uint32_t, void *, uint32_t) { return -1; }
USB_DEFAULT int32_t tud_msc_write10_cb(uint8_t, uint32_t, uint32_t, uint8_t *, uint32_t) { return -1; }
USB_DEFAULT void tud_msc_write10_complete_cb(uint8_t) {}
// Unlike the data callbacks, this one and the removal request below accept, since there is no
// medium to start, eject or lock.
USB_DEFAULT bool tud_msc_start_stop_cb(uint8_t, uint8_t, bool, bool) { return true; }
USB_DEFAULT bool tud_msc_prevent_allow_medium_removal_cb(uint8_t, uint8_t, uint8_t) { return true; }
USB_DEFAULT int32_t tud_msc_scsi_cb(uint8_t, const uint8_t[16], void *, uint16_t) { return -1; }

USB_DEFAULT const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return nullptr; }
USB_DEFAULT void tud_hid_set_protocol_cb(uint8_t, uint8_t) {}
// A length of 0 means no report bytes were produced; the buffer is not written.
USB_DEFAULT uint16_t tud_hid_get_report_cb(uint8_t, uint8_t, hid_report_type_t, uint8_t *, uint16_t) {
    return 0;
}
USB_DEFAULT void tud_hid_set_report_cb(uint8_t, uint8_t, hid_report_type_t, const uint8_t *, uint16_t) {}
