// The computer's USB-MIDI packets; see the header.
#include "sim/host/midi_packets.h"

namespace sim {

namespace {

// Converts between a MIDI byte stream and four-byte USB-MIDI packets. The encoder gathers a
// message in message_ until have_ reaches need_, or in pieces of three for SysEx, and emit writes
// the packet. The decoder copies the counted bytes to the stream and joins SysEx pieces into one
// message. Both keep state between calls, so an object must stay with one stream and see its data
// in order.
constexpr uint8_t CIN_COMMON_2 = 0x2;
constexpr uint8_t CIN_COMMON_3 = 0x3;
constexpr uint8_t CIN_SYSEX = 0x4;
constexpr uint8_t CIN_END_1 = 0x5;  // a SysEx end with one byte, or a one-byte system common message
constexpr uint8_t CIN_END_3 = 0x7;
constexpr uint8_t CIN_BYTE = 0xF;

// MIDI bytes in a packet of each code index (0 and 1 are reserved).
constexpr uint8_t bytes_of_code_index[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};

// Length of the message a status byte starts (F0 and F7 are SysEx's).
size_t message_length(uint8_t status) {
    // The mask picks out 0xC0 to 0xDF, program change and channel pressure, which carry one data
    // byte; the other channel messages carry two.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    return 1;
}

}  // namespace

void MidiPacketEncoder::emit(Bytes &out, uint8_t code_index, const uint8_t *bytes, size_t count) {
    out.push_back(code_index);  // cable 0
    // Unused places are filled with zeros, since a packet is four bytes whatever its message
    // length.
    for (size_t i = 0; i < 3; i++) out.push_back(i < count ? bytes[i] : 0);
}

Bytes MidiPacketEncoder::encode(const Bytes &stream) {
    Bytes out;
    for (uint8_t b : stream) {
        // Handled before everything else and without touching the state, so a clock byte between
        // 90 3C and 40 leaves the note message intact.
        if (b >= 0xF8) {
            emit(out, CIN_BYTE, &b, 1);
            continue;
        }
        if (b == 0xF0) {
            sysex_ = true;
            // SysEx cancels running status, so data bytes after its end need a new status byte.
            status_ = 0;
            message_[0] = b;
            have_ = 1;
            continue;
        }
        if (b == 0xF7) {
            if (sysex_) {
                message_[have_++] = b;
                // Full pieces are sent at three bytes, so at most two are waiting here and have_
                // is 1 to 3 after F7, giving codes 5, 6 or 7. F0 01 F7 goes out as 07 F0 01 F7.
                emit(out, (uint8_t)(CIN_END_1 + have_ - 1), message_, have_);
            } else {
                emit(out, CIN_END_1, &b, 1);
            }
            sysex_ = false;
            have_ = 0;
            continue;
        }
        if (b >= 0x80) {  // a new message; it ends an unfinished SysEx
            sysex_ = false;
            // System common messages clear running status; channel messages set it.
            status_ = b < 0xF0 ? b : 0;
            message_[0] = b;
            have_ = 1;
            need_ = message_length(b);
        } else if (sysex_) {
            message_[have_++] = b;
            if (have_ == 3) {
                emit(out, CIN_SYSEX, message_, 3);
                have_ = 0;
            }
            continue;
        } else if (have_ > 0) {
            message_[have_++] = b;
        } else if (status_ != 0) {
            // Running status: after 90 3C 40, the bytes 3C 00 become a second packet, 09 90 3C 00.
            message_[0] = status_;
            message_[1] = b;
            have_ = 2;
            need_ = message_length(status_);
        } else {
            continue;  // a data byte without a status: nothing to send it as
        }
        if (have_ < need_) continue;
        uint8_t status = message_[0];
        // For channel messages the code index is the status byte's high nibble, so 0x90 gives 9.
        uint8_t code_index = status < 0xF0 ? (uint8_t)(status >> 4)
                             : need_ == 1  ? CIN_END_1
                             : need_ == 2  ? CIN_COMMON_2
                                           : CIN_COMMON_3;
        emit(out, code_index, message_, need_);
        have_ = 0;
    }
    return out;
}

std::vector<Bytes> MidiPacketDecoder::decode(const Bytes &packets, Bytes *stream) {
    std::vector<Bytes> messages;
    for (size_t at = 0; at + 4 <= packets.size(); at += 4) {
        uint8_t code_index = packets[at] & 0x0F;
        size_t count = bytes_of_code_index[code_index];
        // Packets of other cables and of the reserved code indexes reach neither the stream nor
        // the messages.
        if ((packets[at] >> 4) != 0 || count == 0) continue;
        const uint8_t *bytes = &packets[at + 1];
        stream->insert(stream->end(), bytes, bytes + count);
        if (code_index == CIN_BYTE && bytes[0] >= 0xF8) {
            // An open SysEx is left as it is, so a real-time byte arriving inside it is reported
            // first and the SysEx still comes out whole.
            messages.push_back({bytes[0]});
        } else if (code_index == CIN_SYSEX || (code_index >= CIN_END_1 && code_index <= CIN_END_3 &&
                                               (in_sysex_ || bytes[0] == 0xF0))) {
            if (bytes[0] == 0xF0) sysex_.clear();
            in_sysex_ = true;
            sysex_.insert(sysex_.end(), bytes, bytes + count);
            if (code_index != CIN_SYSEX) {
                messages.push_back(sysex_);
                sysex_.clear();
                in_sysex_ = false;
            }
        } else if (code_index == CIN_BYTE && in_sysex_) {
            sysex_.push_back(bytes[0]);
        } else {
            messages.push_back(Bytes(bytes, bytes + count));
        }
    }
    return messages;
}

}  // namespace sim
