// What the computer makes of a HID interface's reports, read through the
// report descriptor the device gave (sim/host/usb_descriptor_parser.h), as an
// operating system's HID layer does: keyboards, mice and consumer controls
// decoded, anything else shown as bytes. It also builds the keyboard LED
// report the computer sends when a lock key changes.
//
// With the boot protocol selected the reports have the fixed boot layout of
// the interface's boot device (keyboard: modifiers, a reserved byte, six key
// codes; mouse: buttons, X, Y) and no report ID.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/host/usb_descriptor_parser.h"

namespace sim {

// A device's text in double quotes for a trace line: printable ASCII as it
// is, \n and \t, everything else (and " and \) as \xHH.
std::string quoted(const std::string &text);

class HidReports {
public:
    // False (with the parser's sentence) when the descriptor cannot be read;
    // reports are then shown as bytes.
    bool load(const Bytes &report_descriptor, std::string *error);
    // 1 keyboard, 2 mouse: the boot protocol of that boot device; 0 the
    // report protocol.
    void set_boot_protocol(uint8_t boot_device) { boot_device_ = boot_device; }

    // One input report as the interrupt IN endpoint delivered it:
    //   keyboard modifiers=02 keys=0b,08 text="H"   (hex usage codes; text is
    //       what a US layout types for the keys newly pressed, without Ctrl,
    //       Alt or GUI held)
    //   mouse buttons=01 x=5 y=-3 wheel=0
    //   consumer-control usage=00e9
    //   report id=4 bytes=01 02 03                   (anything else)
    std::string describe_input(const Bytes &packet);

    // The keyboard's output report with the LEDs in `leds` lit (bit 0 Num
    // Lock, 1 Caps Lock, 2 Scroll Lock, 3 Compose, 4 Kana), prefixed by its
    // report ID when the descriptor uses IDs; false when there is no keyboard
    // with LEDs.
    bool keyboard_leds_report(uint8_t leds, uint8_t *report_id, Bytes *report) const;

private:
    std::string describe_keyboard(uint8_t report_id, uint8_t modifiers, const std::vector<uint8_t> &keys);
    HidReportInfo info_;
    bool loaded_ = false;
    uint8_t boot_device_ = 0;
    std::map<uint8_t, std::vector<uint8_t>> pressed_;  // keys held, per report ID
};

}  // namespace sim
