// The USB device stack: the operations the firmware calls and the callbacks it
// supplies.
//
// The stack owns enumeration, control transfers and four class drivers (CDC-ACM,
// bulk-only mass storage, HID, MIDI). It runs in two halves: the controller's
// interrupt handler (`dcd_int_handler`) only queues events, and `tud_task_ext`,
// called from the background task, processes them and calls back into the
// firmware. Nothing here may be called from any other context. All buffers are
// static and sized by the constants below; no function allocates.
//
// The firmware describes the device itself: the stack reads the device,
// configuration and string descriptors through the descriptor callbacks and binds
// a class driver to each function it finds in the configuration.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Stack capacities.
enum : uint32_t {
    TUD_CDC_INSTANCES = 2,
    TUD_CDC_FIFO_SIZE = 1024,
    TUD_MSC_BUFFER_SIZE = 4096,
    TUD_MSC_MAX_LUNS = 4,
    TUD_HID_INSTANCES = 1,
    TUD_HID_EP_BUFFER_SIZE = 64,
    TUD_MIDI_INSTANCES = 1,
    TUD_MIDI_FIFO_SIZE = 128,
    TUD_ENDPOINT0_SIZE = 64,
    TUD_CONTROL_BUFFER_SIZE = 256,
    TUD_MAX_INTERFACES = 16,
    TUD_MAX_ENDPOINTS = 16,
    TUD_EVENT_QUEUE_SIZE = 16,
};

enum tud_speed_t : uint8_t { TUD_SPEED_FULL = 0, TUD_SPEED_HIGH = 2 };

struct tud_cdc_line_coding_t {
    uint32_t bit_rate;
    uint8_t stop_bits;  // 0: 1 bit, 1: 1.5 bits, 2: 2 bits
    uint8_t parity;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t data_bits;  // 5, 6, 7, 8 or 16
};

enum hid_report_type_t : uint8_t {
    HID_REPORT_TYPE_INVALID = 0,
    HID_REPORT_TYPE_INPUT = 1,
    HID_REPORT_TYPE_OUTPUT = 2,
    HID_REPORT_TYPE_FEATURE = 3,
};

enum : uint8_t { HID_PROTOCOL_BOOT = 0, HID_PROTOCOL_REPORT = 1 };

// SCSI sense keys and additional sense codes the stack itself reports.
enum : uint8_t {
    SCSI_SENSE_NONE = 0x00,
    SCSI_SENSE_NOT_READY = 0x02,
    SCSI_SENSE_MEDIUM_ERROR = 0x03,
    SCSI_SENSE_ILLEGAL_REQUEST = 0x05,
    SCSI_SENSE_UNIT_ATTENTION = 0x06,
    SCSI_SENSE_DATA_PROTECT = 0x07,
    SCSI_ASC_WRITE_ERROR = 0x0C,
    SCSI_ASC_UNRECOVERED_READ_ERROR = 0x11,
    SCSI_ASC_INVALID_COMMAND = 0x20,
    SCSI_ASC_LBA_OUT_OF_RANGE = 0x21,
    SCSI_ASC_INVALID_FIELD_IN_CDB = 0x24,
    SCSI_ASC_WRITE_PROTECTED = 0x27,
    SCSI_ASC_MEDIUM_FORMAT_CORRUPTED = 0x31,
    SCSI_ASC_MEDIUM_NOT_PRESENT = 0x3A,
};

// ---- Operations -------------------------------------------------------------

// Starts the stack on controller port `rhport` and attaches to the bus.
bool tud_rhport_init(uint8_t rhport, tud_speed_t speed);
bool tusb_inited(void);
// Processes queued controller events, calling the firmware's callbacks. Returns
// when the queue is empty (the timeout is not used: the caller polls).
void tud_task_ext(uint32_t timeout_ms, bool in_isr);
// The controller's interrupt handler: moves hardware events into the queue.
void dcd_int_handler(uint8_t rhport);

bool tud_connected(void);  // a host has reset the bus since we attached
bool tud_mounted(void);    // configured by the host
bool tud_suspended(void);
bool tud_disconnect(void);
bool tud_connect(void);
// Signals resume to a suspended host that enabled remote wake-up.
bool tud_remote_wakeup(void);

uint32_t tud_cdc_n_available(uint8_t itf);
uint32_t tud_cdc_n_read(uint8_t itf, void *buffer, uint32_t size);
void tud_cdc_n_read_flush(uint8_t itf);
uint32_t tud_cdc_n_write(uint8_t itf, const void *buffer, uint32_t size);
uint32_t tud_cdc_n_write_available(uint8_t itf);
// Starts sending what the transmit FIFO holds; returns the bytes put on the bus.
uint32_t tud_cdc_n_write_flush(uint8_t itf);
bool tud_cdc_n_write_clear(uint8_t itf);
bool tud_cdc_n_connected(uint8_t itf);  // mounted and DTR set
uint8_t tud_cdc_n_get_line_state(uint8_t itf);  // bit 0 DTR, bit 1 RTS
void tud_cdc_n_get_line_coding(uint8_t itf, tud_cdc_line_coding_t *coding);
// Calls tud_cdc_rx_wanted_cb when this byte arrives; -1 turns it off.
void tud_cdc_n_set_wanted_char(uint8_t itf, int wanted);

bool tud_hid_n_ready(uint8_t instance);
// Sends one input report, prefixed by its ID when the ID is non-zero. False when
// not ready or when ID and report do not fit one 64-byte packet.
bool tud_hid_n_report(uint8_t instance, uint8_t report_id, const void *report, uint16_t length);
uint8_t tud_hid_n_get_protocol(uint8_t instance);

bool tud_midi_n_mounted(uint8_t itf);
// Bytes of MIDI stream that the received event packets of `cable` hold.
uint32_t tud_midi_n_available(uint8_t itf, uint8_t cable);
uint32_t tud_midi_n_stream_read(uint8_t itf, uint8_t cable, void *buffer, uint32_t size);
// Converts a MIDI byte stream to event packets; returns the bytes consumed.
uint32_t tud_midi_n_stream_write(uint8_t itf, uint8_t cable, const uint8_t *buffer, uint32_t size);

// Records sense data for the next REQUEST SENSE of `lun`.
bool tud_msc_set_sense(uint8_t lun, uint8_t sense_key, uint8_t asc, uint8_t ascq);

// ---- Callbacks supplied by the firmware ------------------------------------
// Every callback has a default that does nothing (or refuses), so a build may
// supply only those of the functions it describes.

const uint8_t *tud_descriptor_device_cb(void);
const uint8_t *tud_descriptor_configuration_cb(uint8_t index);
// A string descriptor (first byte its length, second 3), or null for none.
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid);

void tud_mount_cb(void);
void tud_umount_cb(void);
void tud_suspend_cb(bool remote_wakeup_enabled);
void tud_resume_cb(void);

void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts);
void tud_cdc_line_coding_cb(uint8_t itf, const tud_cdc_line_coding_t *coding);
void tud_cdc_rx_cb(uint8_t itf);
void tud_cdc_rx_wanted_cb(uint8_t itf, char wanted_char);
void tud_cdc_send_break_cb(uint8_t itf, uint16_t duration_ms);

uint8_t tud_msc_get_maxlun_cb(void);  // number of logical units
void tud_msc_inquiry_cb(uint8_t lun, uint8_t vendor_id[8], uint8_t product_id[16],
                        uint8_t product_rev[4]);
bool tud_msc_test_unit_ready_cb(uint8_t lun);
void tud_msc_capacity_cb(uint8_t lun, uint32_t *block_count, uint16_t *block_size);
bool tud_msc_is_writable_cb(uint8_t lun);
// Read or write `size` bytes at block `lba`; answer the bytes done or -1.
int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t offset, void *buffer, uint32_t size);
int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t offset, uint8_t *buffer,
                           uint32_t size);
// Called once at the end of every WRITE(10): success, failure, reset or detach.
void tud_msc_write10_complete_cb(uint8_t lun);
bool tud_msc_start_stop_cb(uint8_t lun, uint8_t power_condition, bool start, bool load_eject);
bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t prohibit_removal,
                                             uint8_t control);
// Any other command: the bytes of reply written to `buffer`, or -1.
int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t scsi_cmd[16], void *buffer, uint16_t size);

const uint8_t *tud_hid_descriptor_report_cb(uint8_t instance);
void tud_hid_set_protocol_cb(uint8_t instance, uint8_t protocol);
uint16_t tud_hid_get_report_cb(uint8_t instance, uint8_t report_id, hid_report_type_t type,
                               uint8_t *buffer, uint16_t requested_length);
void tud_hid_set_report_cb(uint8_t instance, uint8_t report_id, hid_report_type_t type,
                           const uint8_t *buffer, uint16_t size);
