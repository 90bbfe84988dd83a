// USB-MIDI 1.0 event packets of cable 0, as a computer's MIDI driver handles
// them. Each packet is a header (cable << 4 | code index) and up to three
// MIDI bytes; the code index says what the bytes are and how many count.
//
// Sending, a byte stream is cut into one packet per message: running status
// is expanded (every packet carries its status byte), SysEx goes in
// three-byte pieces ended by the piece that holds F7, and real-time bytes
// (F8..FF) get a packet of their own at once, even inside another message.
// Receiving, packets become the byte stream again and, for display, whole
// messages.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/host/usb_descriptor_parser.h"

namespace sim {

class MidiPacketEncoder {
public:
    // The packets completed by `stream` (a message cut short waits for the
    // rest in the next call).
    Bytes encode(const Bytes &stream);

private:
    void emit(Bytes &out, uint8_t code_index, const uint8_t *bytes, size_t count);
    uint8_t status_ = 0;  // running status (channel messages only)
    uint8_t message_[3] = {};
    size_t have_ = 0, need_ = 0;
    bool sysex_ = false;
};

class MidiPacketDecoder {
public:
    // Appends the MIDI bytes of whole packets to `stream`, in the order they
    // came, and returns the messages they complete: a SysEx from F0 to F7 as
    // one, a real-time byte on its own. A partial packet at the end is
    // ignored, as the device ignores one.
    std::vector<Bytes> decode(const Bytes &packets, Bytes *stream);

private:
    Bytes sysex_;
    bool in_sysex_ = false;
};

}  // namespace sim
