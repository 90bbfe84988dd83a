// A test device for the USB stack: a composite configuration (CDC serial, mass
// storage, HID, MIDI) laid out as the firmware's descriptor builder lays it out,
// and the firmware callbacks over a RAM disk and recording state. The stack, the
// simulated controller and the simulated host all run in-process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/usb/usb_device.h"
#include "sim/host/usb_host.h"

namespace usbtest {

using sim::Bytes;

extern const Bytes device_descriptor;
extern const Bytes configuration_descriptor;
extern const Bytes two_serial_configuration;  // two CDC functions and nothing else
extern const Bytes hid_report_descriptor;
extern const std::vector<std::string> strings;  // index 1 onwards; index 0 is the language list

constexpr uint32_t disk_blocks = 64;

// What the callbacks see and do; reset before each test.
struct DeviceState {
    const Bytes *configuration = &configuration_descriptor;
    Bytes disk = Bytes(disk_blocks * 512);
    bool ready = true;
    bool writable = true;
    int64_t fail_read_lba = -1;   // read10 answers -1 for a chunk starting here
    int64_t fail_write_lba = -1;
    int write_complete_calls = 0;
    int write_calls = 0;
    int read_calls = 0;
    uint64_t max_lba_seen = 0;    // the end of every range a callback was asked for
    int mount_calls = 0, umount_calls = 0, suspend_calls = 0, resume_calls = 0;
    bool suspend_remote_wakeup = false;
    std::vector<std::pair<bool, bool>> line_states;  // (dtr, rts) in order
    int line_state_itf = -1;
    std::vector<uint16_t> breaks;
    int rx_calls = 0;
    int wanted_calls = 0;
    bool flush_on_wanted = false;
    std::vector<Bytes> set_reports;  // report ID, type, then the data
    Bytes input_report = Bytes(8, 0);
    int protocol_calls = 0;
    uint8_t last_protocol = 0xFF;
};
extern DeviceState state;

// Delivers the controller's interrupts and runs the stack, a bounded number of times.
void pump();

// Powers the stack and the controller model up (once) and resets the state.
void start_device();

}  // namespace usbtest
