// The test device; see usb_test_device.h.
#include "tests/unit/lib/usb/usb_test_device.h"

#include <cstring>

#include "lib/usb/usb_device.h"
#include "ports/analog/chip/usbhs.h"

namespace usbtest {

// Plays the firmware for the USB tests: it supplies the descriptors and implements the callbacks
// through which the stack asks for data or reports events. Callbacks record what happened in this
// one shared object and take their answers from it, so a test steers the device by setting fields
// and then checks the counters. The start routine resets the object, brings the controller and
// stack up and pumps them until they settle. The RAM disk behind the block callbacks lives here as
// well.
DeviceState state;

// Multi-byte fields are low byte first. The string numbers 1, 2 and 3 near the end refer to the
// first three entries of the strings table, since number 0 is the language list.
const Bytes device_descriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x56, 0x04,
                                 0x3D, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};

// Describes one keyboard report with ID 1. The tests rely on its sizes, 8 bytes in and 1 byte out,
// not counting the ID.
const Bytes hid_report_descriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75,
    0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

static Bytes build_configuration() {
    // The two zeros are the total length, filled in at the end. 0x06 is the number of interfaces
    // and must grow with any function added; 0x32 counts units of 2 mA, so 100 mA.
    Bytes c = {0x09, 0x02, 0, 0, 0x06, 0x01, 0x00, 0xA0, 0x32};
    const Bytes cdc = {
        0x08, 0x0B, 0x00, 0x02, 0x02, 0x02, 0x00, 0x00,        // association
        0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x00, 0x04,  // communication interface
        0x05, 0x24, 0x00, 0x10, 0x01,                          // header
        0x05, 0x24, 0x01, 0x01, 0x01,                          // call management
        0x04, 0x24, 0x02, 0x02,                                // abstract control management
        0x05, 0x24, 0x06, 0x00, 0x01,                          // union
        0x07, 0x05, 0x81, 0x03, 0x40, 0x00, 0x10,              // notification
        0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x05,  // data interface
        0x07, 0x05, 0x03, 0x02, 0x00, 0x02, 0x00,
        0x07, 0x05, 0x82, 0x02, 0x00, 0x02, 0x00};
    // Endpoints 0x84 and 0x05 are also written out in the mass storage tests; change them
    // together.
    const Bytes msc = {0x09, 0x04, 0x02, 0x00, 0x02, 0x08, 0x06, 0x50, 0x06,
                       0x07, 0x05, 0x84, 0x02, 0x00, 0x02, 0x00,
                       0x07, 0x05, 0x05, 0x02, 0x00, 0x02, 0x00};
    // The HID descriptor below has a fixed zero as the high byte of this length, so the report
    // descriptor must stay under 256 bytes. It is 65 now.
    const uint8_t rl = (uint8_t)hid_report_descriptor.size();
    const Bytes hid = {0x09, 0x04, 0x03, 0x00, 0x02, 0x03, 0x00, 0x00, 0x07,
                       0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, rl, 0x00,
                       0x07, 0x05, 0x86, 0x03, 0x40, 0x00, 0x08,
                       0x07, 0x05, 0x07, 0x03, 0x40, 0x00, 0x08};
    // The 0x25 in the MIDI streaming header covers that header and the four jacks: 7 + 6 + 6 + 9 +
    // 9 = 37. Update it when a jack is added or removed.
    const Bytes midi = {
        0x09, 0x04, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x09,  // audio control
        0x09, 0x24, 0x01, 0x00, 0x01, 0x09, 0x00, 0x01, 0x05,  // AC header
        0x09, 0x04, 0x05, 0x00, 0x02, 0x01, 0x03, 0x00, 0x08,  // MIDI streaming
        0x07, 0x24, 0x01, 0x00, 0x01, 0x25, 0x00,              // MS header
        0x06, 0x24, 0x02, 0x01, 0x01, 0x0A,                    // IN jack, embedded
        0x06, 0x24, 0x02, 0x02, 0x02, 0x00,                    // IN jack, external
        0x09, 0x24, 0x03, 0x01, 0x03, 0x01, 0x02, 0x01, 0x0B,  // OUT jack, embedded
        0x09, 0x24, 0x03, 0x02, 0x04, 0x01, 0x01, 0x01, 0x00,  // OUT jack, external
        0x07, 0x05, 0x09, 0x02, 0x00, 0x02, 0x00, 0x05, 0x25, 0x01, 0x01, 0x01,
        0x07, 0x05, 0x88, 0x02, 0x00, 0x02, 0x00, 0x05, 0x25, 0x01, 0x01, 0x03};
    // The order follows the interface numbers inside the blocks, 0 to 5, and the HID test finds
    // its interface at position 3.
    for (const Bytes *block : {&cdc, &msc, &hid, &midi}) c.insert(c.end(), block->begin(), block->end());
    c[2] = (uint8_t)c.size();
    c[3] = (uint8_t)(c.size() >> 8);
    return c;
}

// Initialised at run time, in order of definition within the file. The builder reads the size of
// the HID report descriptor, so that one has to stay above this line.
const Bytes configuration_descriptor = build_configuration();

// Produces the 66 bytes of one serial function, which takes two consecutive interfaces,
// first_interface and the next. The casts are needed because i + 1 is an int and braces do not
// allow narrowing.
static Bytes cdc_function(uint8_t first_interface, uint8_t notify_ep, uint8_t in_ep, uint8_t out_ep) {
    const uint8_t i = first_interface;
    return {0x08, 0x0B, i,    0x02, 0x02, 0x02, 0x00, 0x00, 0x09, 0x04, i,    0x00, 0x01, 0x02, 0x02, 0x00,
            0x00, 0x05, 0x24, 0x00, 0x10, 0x01, 0x05, 0x24, 0x01, 0x01, (uint8_t)(i + 1), 0x04, 0x24, 0x02,
            0x02, 0x05, 0x24, 0x06, i,    (uint8_t)(i + 1), 0x07, 0x05, notify_ep, 0x03, 0x40, 0x00, 0x10,
            0x09, 0x04, (uint8_t)(i + 1), 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x07, 0x05, out_ep, 0x02, 0x00,
            0x02, 0x00, 0x07, 0x05, in_ep, 0x02, 0x00, 0x02, 0x00};
}

static Bytes build_two_serial_configuration() {
    Bytes c = {0x09, 0x02, 0, 0, 0x04, 0x01, 0x00, 0xA0, 0x32};
    for (const Bytes &f : {cdc_function(0, 0x81, 0x82, 0x03), cdc_function(2, 0x84, 0x85, 0x06)}) {
        c.insert(c.end(), f.begin(), f.end());
    }
    // Setting the low byte is enough: 9 + 2 * 66 = 141. With four functions the total would be 273
    // and need the high byte too.
    c[2] = (uint8_t)c.size();
    return c;
}

const Bytes two_serial_configuration = build_two_serial_configuration();

// Descriptors refer to these by position counted from 1, so inserting an entry in the middle
// shifts the later numbers.
const std::vector<std::string> strings = {
    "Analog Devices, Inc.", "MAX32690 EvKit", "0A1B2C3D4E5F60718293A4B5",
    "Korvane CDC control", "Korvane CDC data", "Korvane Mass Storage", "Korvane HID",
    "Korvane MIDI", "Korvane Audio", "Korvane usb_midi.ports[0]", "Korvane usb_midi.ports[0]",
    "A string of thirty-one letters.",  // 64 bytes as a descriptor: a whole number of packets
};

// Alternates controller and stack, because work done by one can create work for the other. It
// stops once no interrupt is pending, or after 8 turns so that a stuck interrupt cannot hang a
// test. The zero timeout keeps the task from waiting.
void pump() {
    for (int i = 0; i < 8; i++) {
        usbhs_poll();
        tud_task_ext(0, false);
        if (!usbhs_irq_pending()) break;
    }
}

static void irq_handler() { dcd_int_handler(0); }

void start_device() {
    // Comes first, since callbacks may run during the steps below and must not record into the
    // previous test's values.
    state = DeviceState{};
    // Installed before the stack starts the controller, so that an early interrupt finds its
    // handler.
    usbhs_set_irq_handler(irq_handler);
    usbhs_host_attach();
    tud_rhport_init(0, TUD_SPEED_HIGH);
    tud_connect();
    // The wanted character is set in the stack and not in the state object, so a value left by an
    // earlier test is switched off here.
    tud_cdc_n_set_wanted_char(0, -1);
    pump();
}

}  // namespace usbtest

using usbtest::state;

// ---- Firmware callbacks ------------------------------------------------------------------

const uint8_t *tud_descriptor_device_cb(void) { return usbtest::device_descriptor.data(); }

const uint8_t *tud_descriptor_configuration_cb(uint8_t) { return state.configuration->data(); }

// Returns a static buffer that the next call overwrites. Its first unit holds type 3 in the high
// byte and the length in bytes in the low one: 31 characters give 2 + 62 = 64, or 0x0340.
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t) {
    static uint16_t descriptor[128];
    if (index == 0) {
        descriptor[0] = 0x0304;
        descriptor[1] = 0x0409;
        return descriptor;
    }
    // Number 12 is the last valid one with twelve strings; beyond it a null pointer says there is
    // no such string.
    if (index > usbtest::strings.size()) return nullptr;
    const std::string &text = usbtest::strings[index - 1];
    descriptor[0] = (uint16_t)(0x0300 | (2 + 2 * text.size()));
    // Widening byte by byte is correct for ASCII text only. The cast keeps a char above 0x7F from
    // being sign extended.
    for (size_t i = 0; i < text.size(); i++) descriptor[1 + i] = (uint8_t)text[i];
    return descriptor;
}

void tud_mount_cb(void) { state.mount_calls++; }
void tud_umount_cb(void) { state.umount_calls++; }
void tud_suspend_cb(bool remote_wakeup) {
    state.suspend_calls++;
    state.suspend_remote_wakeup = remote_wakeup;
}
void tud_resume_cb(void) { state.resume_calls++; }

void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts) {
    state.line_states.push_back({dtr, rts});
    state.line_state_itf = itf;
}
void tud_cdc_rx_cb(uint8_t) { state.rx_calls++; }
void tud_cdc_rx_wanted_cb(uint8_t itf, char) {
    state.wanted_calls++;
    // Discards everything waiting on that channel, including bytes that came after the wanted
    // character.
    if (state.flush_on_wanted) tud_cdc_n_read_flush(itf);
}
void tud_cdc_send_break_cb(uint8_t, uint16_t duration) { state.breaks.push_back(duration); }

uint8_t tud_msc_get_maxlun_cb(void) { return 1; }

// The fields have fixed widths and no terminator. Two bytes of product and one of revision are
// left as the caller prepared them, and the inquiry test expects spaces there.
void tud_msc_inquiry_cb(uint8_t, uint8_t vendor[8], uint8_t product[16], uint8_t revision[4]) {
    memcpy(vendor, "Analog D", 8);
    memcpy(product, "MAX32690 EvKit", 14);
    memcpy(revision, "1.0", 3);
}

bool tud_msc_test_unit_ready_cb(uint8_t lun) {
    if (lun == 0 && state.ready) return true;
    // The sense is set before returning false so that the host learns the reason with its next
    // REQUEST SENSE.
    tud_msc_set_sense(lun, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
    return false;
}

void tud_msc_capacity_cb(uint8_t, uint32_t *block_count, uint16_t *block_size) {
    *block_count = usbtest::disk_blocks;
    *block_size = 512;
}

bool tud_msc_is_writable_cb(uint8_t) { return state.writable; }

static void note_range(uint32_t lba, uint32_t size) {
    // One past the last block, in 64 bits so that a range near 0xFFFFFFFF is not recorded as a
    // small number. Block 63 with 512 bytes gives 64.
    uint64_t end = (uint64_t)lba + size / 512;
    if (end > state.max_lba_seen) state.max_lba_seen = end;
}

int32_t tud_msc_read10_cb(uint8_t, uint32_t lba, uint32_t, void *buffer, uint32_t size) {
    state.read_calls++;
    note_range(lba, size);
    // Compared as signed 64-bit values, so block 0xFFFFFFFF is not mistaken for -1.
    if ((int64_t)lba == state.fail_read_lba) return -1;
    // Keeps the copy inside the RAM disk even if a bad range gets this far. The counter and the
    // range were recorded above, so the tests would still notice.
    if ((uint64_t)lba + size / 512 > usbtest::disk_blocks) return -1;
    memcpy(buffer, state.disk.data() + (size_t)lba * 512, size);
    return (int32_t)size;
}

int32_t tud_msc_write10_cb(uint8_t, uint32_t lba, uint32_t, uint8_t *buffer, uint32_t size) {
    state.write_calls++;
    note_range(lba, size);
    // Fails before the copy, so the disk keeps its old contents for the whole chunk.
    if ((int64_t)lba == state.fail_write_lba) return -1;
    if ((uint64_t)lba + size / 512 > usbtest::disk_blocks) return -1;
    memcpy(state.disk.data() + (size_t)lba * 512, buffer, size);
    return (int32_t)size;
}

void tud_msc_write10_complete_cb(uint8_t) { state.write_complete_calls++; }

// Accepts a plain start or stop and refuses whatever has the load/eject bit set.
bool tud_msc_start_stop_cb(uint8_t, uint8_t, bool, bool load_eject) { return !load_eject; }

bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t, uint8_t) {
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
    return false;
}

// Only a pointer is returned; the length the host learns is the one in the HID descriptor.
const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return usbtest::hid_report_descriptor.data(); }

void tud_hid_set_protocol_cb(uint8_t, uint8_t protocol) {
    state.protocol_calls++;
    state.last_protocol = protocol;
}

uint16_t tud_hid_get_report_cb(uint8_t, uint8_t report_id, hid_report_type_t type, uint8_t *buffer,
                               uint16_t length) {
    // Zero means that no such report exists, which the host sees as a stall.
    if (report_id != 1 || type != HID_REPORT_TYPE_INPUT) return 0;
    // Copies the smaller of the room offered and the report held, so neither buffer is overrun.
    uint16_t n = (uint16_t)(length < state.input_report.size() ? length : state.input_report.size());
    memcpy(buffer, state.input_report.data(), n);
    return n;
}

void tud_hid_set_report_cb(uint8_t, uint8_t report_id, hid_report_type_t type, const uint8_t *buffer,
                           uint16_t size) {
    // Stores the ID and type ahead of a copy of the data, so one comparison in the test covers all
    // three.
    usbtest::Bytes record = {report_id, (uint8_t)type};
    record.insert(record.end(), buffer, buffer + size);
    state.set_reports.push_back(record);
}
