// The simulated computer's drivers for the board's HID and MIDI functions,
// and its power state: what an operating system does with a keyboard, a
// mouse or a MIDI port on the USB cable, shown in the board trace.
//
// HID: every input report the board sends is read from the interrupt IN
// endpoint and decoded through the report descriptor (sim/host/hid_reports.h):
//   hid keyboard modifiers=02 keys=0b text="H"
//   hid mouse buttons=01 x=5 y=-3 wheel=0
//   hid consumer-control usage=00e9
//   hid report id=4 bytes=01 02
// MIDI: event packets from the bulk IN endpoint become the byte stream again,
// traced one message per line ("midi received 90 3c 64") and appended to the
// --midi-out file; bytes the computer sends are traced as "midi sent ...".
// Power: the computer can sleep (it enables remote wake-up and suspends the
// bus: "usb-suspended") and wake up ("usb-resumed host"); a device that
// signals remote wake-up wakes it ("usb-resumed remote-wakeup").
//
// Timeline events:
//   host-keyboard-leds BITS [control]   the keyboard's LEDs (bit 0 Num Lock, 1
//                                       Caps Lock, 2 Scroll Lock) as an output
//                                       report on the interrupt OUT endpoint, as
//                                       Linux sends it, or by SET_REPORT
//   host-hid-report output|feature ID HEX...   SET_REPORT with those bytes
//   host-hid-get-report input|feature ID LENGTH   GET_REPORT, traced
//   host-hid-protocol boot|report       SET_PROTOCOL
//   host-suspend, host-resume           the computer sleeps, wakes
//   host-midi HEX...                    MIDI bytes to the board
//   host-midi-file "PATH"               a file's MIDI bytes to the board
#pragma once

#include "sim/host/usb_host.h"

void sim_usb_functions_register_events();
// `in_path` (may be null): MIDI bytes sent once the board has first been
// enumerated; `out_path` (may be null): where MIDI bytes from the board go
// (emptied at power-on, appended to after a reset).
void sim_usb_functions_set_midi_files(const char *in_path, const char *out_path);

// Host thread. After every enumeration: find the functions and read what the
// host drivers need.
void sim_usb_functions_attach(sim::UsbHost *host);
// One round: the queued actions, one poll of each IN endpoint and one packet
// of each waiting OUT transfer. True when anything moved.
bool sim_usb_functions_turn();
