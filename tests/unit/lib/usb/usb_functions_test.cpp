// CDC serial, HID reports and MIDI streams between the simulated host and the stack.
#include <gtest/gtest.h>

#include "lib/usb/usb_device.h"
#include "tests/unit/lib/usb/usb_test_fixture.h"

namespace usbtest {
namespace {

// Drives the serial, HID and MIDI functions from both ends: the simulated host moves bytes over
// the bus while the tests call the device stack's own API as firmware would. Data sent from one
// end is collected at the other and compared whole, so loss, duplication and reordering all show.
// What the firmware callbacks saw is read back from the shared state object. Most tests start from
// a mounted device; the two-channel test picks its configuration first and enumerates by itself.
Bytes counting(size_t n) {
    Bytes b(n);
    // The second term keeps 256-byte stretches apart, since i * 13 alone repeats after 256: byte 0
    // is 0 and byte 256 is 0 + 1 = 1. A lost or doubled packet therefore changes the sequence.
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 13 + (i >> 8));
    return b;
}

// Empties channel 0 in pieces of up to 300 bytes until a read returns zero. As 300 does not divide
// the FIFO's 1024, the last piece is a short one.
Bytes firmware_read_cdc() {
    Bytes got;
    uint8_t buffer[300];
    while (uint32_t n = tud_cdc_n_read(0, buffer, sizeof buffer)) got.insert(got.end(), buffer, buffer + n);
    return got;
}

using UsbCdcTest = UsbMountedTest;

TEST_F(UsbCdcTest, HostToDeviceIsHeldOffWhenTheFifoIsFull) {
    const Bytes data = counting(3000);
    size_t sent = host.cdc_write(0, data);
    EXPECT_EQ(sent, 1024u);  // the FIFO's size: then the device NAKs
    EXPECT_EQ(tud_cdc_n_available(0), 1024u);
    EXPECT_GT(state.rx_calls, 0);
    Bytes received = firmware_read_cdc();
    while (sent < data.size()) {
        // Resumes at the first byte the device did not accept. Reading the FIFO beforehand is what
        // makes room, so the write and the read must alternate.
        size_t more = host.cdc_write(0, Bytes(data.begin() + sent, data.end()));
        // Has to be an ASSERT: with nothing accepted, sent would stay put and the loop would not
        // end.
        ASSERT_GT(more, 0u);
        sent += more;
        Bytes chunk = firmware_read_cdc();
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(received, data);
}

TEST_F(UsbCdcTest, DeviceToHostTakesWhatTheFifoHolds) {
    const Bytes data = counting(3000);
    size_t written = 0;
    Bytes received;
    // The limit of 20 rounds ends the test if the device stops accepting data. At up to 1024 bytes
    // a round, 3000 bytes need far fewer.
    for (int round = 0; written < data.size() && round < 20; round++) {
        written += tud_cdc_n_write(0, data.data() + written, (uint32_t)(data.size() - written));
        tud_cdc_n_write_flush(0);
        Bytes chunk = host.cdc_read(0);
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    for (int round = 0; round < 4; round++) {  // drain what is left in flight
        tud_cdc_n_write_flush(0);
        Bytes chunk = host.cdc_read(0);
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(received, data);
    // The whole FIFO is free again, so the drain left nothing behind that could mix with the
    // checks below.
    EXPECT_EQ(tud_cdc_n_write_available(0), 1024u);

    // A full FIFO refuses the excess; clearing it empties it.
    EXPECT_EQ(tud_cdc_n_write(0, data.data(), 2000), 1024u);
    EXPECT_TRUE(tud_cdc_n_write_clear(0));
    // Asks for room for one 512-byte packet at least, not for the full 1024.
    EXPECT_GE(tud_cdc_n_write_available(0), 512u);

    // A transfer that ends on a whole packet is followed by a zero-length one,
    // so the host's read of more than 512 bytes returns.
    host.cdc_read(0);
    Bytes exact = counting(512);
    EXPECT_EQ(tud_cdc_n_write(0, exact.data(), 512), 512u);
    tud_cdc_n_write_flush(0);
    // Reads the bulk IN endpoint directly with a request for 4096 bytes. 512 bytes fill one packet
    // exactly, so the transfer can end early only through the empty packet that follows.
    sim::UsbResult r = host.transfer_in(0x82, 4096);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.data, exact);
}

TEST_F(UsbCdcTest, LineCodingControlLinesAndBreak) {
    ASSERT_TRUE(host.cdc_set_line_coding(0, 1200, 0, 0, 8));
    tud_cdc_line_coding_t coding;
    tud_cdc_n_get_line_coding(0, &coding);
    EXPECT_EQ(coding.bit_rate, 1200u);
    EXPECT_EQ(coding.data_bits, 8);
    // The rate travels low byte first: 0x04B0 is 1200. Stop bits, parity and the 8 data bits
    // follow, seven bytes in all.
    EXPECT_EQ(host.cdc_get_line_coding(0).data, (Bytes{0xB0, 0x04, 0, 0, 0, 0, 8}));
    // A line coding of the wrong size is refused and changes nothing.
    EXPECT_EQ(host.control(0x21, 0x20, 0, 0, 6, Bytes(6, 0xFF)).status, sim::UsbStatus::stall);
    tud_cdc_n_get_line_coding(0, &coding);
    EXPECT_EQ(coding.bit_rate, 1200u);

    EXPECT_FALSE(tud_cdc_n_connected(0));
    ASSERT_TRUE(host.cdc_set_control_line_state(0, true, true));
    EXPECT_TRUE(tud_cdc_n_connected(0));
    ASSERT_TRUE(host.cdc_set_control_line_state(0, false, false));
    EXPECT_FALSE(tud_cdc_n_connected(0));
    // Compares the full history, so a repeated or missing callback fails as well as a wrong value.
    EXPECT_EQ(state.line_states, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));

    ASSERT_TRUE(host.cdc_send_break(0, 250));
    EXPECT_EQ(state.breaks, std::vector<uint16_t>{250});
}

TEST_F(UsbCdcTest, WantedCharacterIsReportedOnArrival) {
    tud_cdc_n_set_wanted_char(0, 3);
    state.flush_on_wanted = true;
    // The character 3 sits in the middle on purpose: the flush made in the callback also discards
    // the 'c' behind it, though the host sees all four bytes accepted.
    EXPECT_EQ(host.cdc_write(0, {'a', 'b', 3, 'c'}), 4u);
    EXPECT_EQ(state.wanted_calls, 1);
    EXPECT_EQ(tud_cdc_n_available(0), 0u);  // the firmware discarded the input
    EXPECT_EQ(host.cdc_write(0, {'x', 'y'}), 2u);
    EXPECT_EQ(state.wanted_calls, 1);
    EXPECT_EQ(firmware_read_cdc(), (Bytes{'x', 'y'}));
}

TEST_F(UsbTest, TwoSerialChannelsAreIndependent) {
    // Must come before enumeration, because the descriptor callback hands out whatever
    // configuration this pointer names at that moment.
    state.configuration = &two_serial_configuration;
    ASSERT_TRUE(host.enumerate()) << host.error;
    EXPECT_EQ(host.config.interfaces.size(), 4u);
    EXPECT_EQ(host.cdc_write(1, {'t', 'w', 'o'}), 3u);
    EXPECT_EQ(tud_cdc_n_available(0), 0u);
    EXPECT_EQ(tud_cdc_n_available(1), 3u);
    ASSERT_TRUE(host.cdc_set_control_line_state(1, true, false));
    EXPECT_EQ(state.line_state_itf, 1);
    // DTR alone, without RTS, is enough to count as connected.
    EXPECT_TRUE(tud_cdc_n_connected(1));
    EXPECT_FALSE(tud_cdc_n_connected(0));
    EXPECT_EQ(tud_cdc_n_write(1, "back", 4), 4u);
    tud_cdc_n_write_flush(1);
    // Channel 0 is read first to show that the reply written to channel 1 did not leak into it.
    EXPECT_EQ(host.cdc_read(0), Bytes{});
    EXPECT_EQ(host.cdc_read(1), (Bytes{'b', 'a', 'c', 'k'}));
    // Functions the configuration lacks are not there.
    EXPECT_FALSE(tud_hid_n_ready(0));
    EXPECT_FALSE(tud_midi_n_mounted(0));
}

using UsbHidTest = UsbMountedTest;

TEST_F(UsbHidTest, ServesItsDescriptors) {
    sim::UsbResult report = host.hid_get_report_descriptor();
    EXPECT_EQ(report.data, hid_report_descriptor);
    sim::HidReportInfo info;
    ASSERT_TRUE(sim::parse_hid_report_descriptor(report.data, &info, &host.error)) << host.error;
    ASSERT_EQ(info.reports.size(), 1u);
    const sim::HidReportSizes *keyboard = info.find(1);
    ASSERT_NE(keyboard, nullptr);
    // Input is 8 one-bit modifiers, 8 constant bits and 6 key codes of 8 bits: 8 + 8 + 48 = 64.
    // Output is 5 LED bits and 3 of padding.
    EXPECT_EQ(keyboard->input_bits, 64u);  // 8 bytes in, 1 byte out
    EXPECT_EQ(keyboard->output_bits, 8u);
    EXPECT_EQ(info.collections, 1u);
    // A standard GET_DESCRIPTOR addressed to interface 3, type 0x21. The answer must equal the
    // nine bytes embedded in the configuration descriptor.
    sim::UsbResult hid = host.control(0x81, 6, 0x2100, 3, 9);
    ASSERT_TRUE(hid.ok());
    EXPECT_EQ(hid.data, host.config.interfaces[3].hid_descriptor);
}

TEST_F(UsbHidTest, InputReportsGoOutOnePacketEach) {
    EXPECT_EQ(host.hid_read_input().status, sim::UsbStatus::timeout);  // nothing to send
    ASSERT_TRUE(tud_hid_n_ready(0));
    const Bytes keys = {0x02, 0, 0x04, 0, 0, 0, 0, 0};
    ASSERT_TRUE(tud_hid_n_report(0, 1, keys.data(), (uint16_t)keys.size()));
    EXPECT_FALSE(tud_hid_n_ready(0));  // until the host has taken it
    // A second report is refused, not queued, while the first waits for the host.
    EXPECT_FALSE(tud_hid_n_report(0, 1, keys.data(), (uint16_t)keys.size()));
    Bytes expected = {1};
    expected.insert(expected.end(), keys.begin(), keys.end());
    EXPECT_EQ(host.hid_read_input().data, expected);
    EXPECT_TRUE(tud_hid_n_ready(0));

    Bytes big(64, 0x33);
    EXPECT_FALSE(tud_hid_n_report(0, 1, big.data(), 64));  // 65 bytes with the ID
    // 63 bytes plus the ID fill the 64-byte endpoint packet exactly, the largest report that fits
    // with an ID.
    EXPECT_TRUE(tud_hid_n_report(0, 1, big.data(), 63));
    EXPECT_EQ(host.hid_read_input().data.size(), 64u);
    EXPECT_TRUE(tud_hid_n_report(0, 0, big.data(), 64));  // no ID byte
    EXPECT_EQ(host.hid_read_input().data, big);
}

TEST_F(UsbHidTest, OutputReportsAndClassRequests) {
    ASSERT_TRUE(host.hid_write_output({1, 0x05}));
    ASSERT_TRUE(host.hid_set_report(2, 1, {1, 0x07}));  // with the ID byte
    ASSERT_TRUE(host.hid_set_report(2, 1, {0x03}));     // without
    ASSERT_TRUE(host.hid_set_report(3, 0, {0x09, 0x08}));
    // Each record is report ID, type, then data. The interrupt endpoint passes ID 0 and leaves the
    // leading 1 in the data, whereas a control request with ID 1 has a matching first byte
    // removed. The request with ID 0 keeps both bytes.
    EXPECT_EQ(state.set_reports,
              (std::vector<Bytes>{{0, 2, 1, 0x05}, {1, 2, 0x07}, {1, 2, 0x03}, {0, 3, 0x09, 0x08}}));
    EXPECT_FALSE(host.hid_set_report(0, 1, {1}));               // no such report type
    EXPECT_FALSE(host.hid_set_report(2, 1, Bytes(300, 1)));     // longer than the control buffer

    state.input_report = {9, 8, 7, 6, 5, 4, 3, 2};
    EXPECT_EQ(host.hid_get_report(1, 1, 9).data, (Bytes{1, 9, 8, 7, 6, 5, 4, 3, 2}));
    // The requested length includes the ID byte, so 4 yields the ID and three bytes of the report.
    EXPECT_EQ(host.hid_get_report(1, 1, 4).data, (Bytes{1, 9, 8, 7}));
    EXPECT_EQ(host.hid_get_report(1, 2, 9).status, sim::UsbStatus::stall);  // the firmware has none
    EXPECT_EQ(host.hid_get_report(2, 1, 9).status, sim::UsbStatus::stall);

    ASSERT_TRUE(host.hid_set_idle(4, 0));
    EXPECT_EQ(host.hid_get_idle(0).data, Bytes{4});
    // The device starts in protocol 1, the report protocol, before any host request.
    EXPECT_EQ(host.hid_get_protocol().data, Bytes{1});
    ASSERT_TRUE(host.hid_set_protocol(0));
    EXPECT_EQ(state.last_protocol, 0);
    EXPECT_EQ(host.hid_get_protocol().data, Bytes{0});
    EXPECT_FALSE(host.hid_set_protocol(2));
    // The refused protocol 2 did not reach the firmware, so the count stays at one.
    EXPECT_EQ(state.protocol_calls, 1);
}

using UsbMidiTest = UsbMountedTest;

TEST_F(UsbMidiTest, ByteStreamsBecomeEventPackets) {
    struct Case {
        const char *what;
        Bytes stream;
        Bytes packets;
    };
    // A packet is a code index byte and three MIDI bytes padded with zeros. Running status is
    // expanded, so 0x3E 0x40 gets its 0x90 back. A clock byte overtakes the message it interrupts.
    // SysEx ends with index 5, 6 or 7 for one, two or three last bytes. Each stream opens with a
    // status byte, so no case leans on the one before.
    const Case cases[] = {
        {"note on, then running status", {0x90, 0x3C, 0x7F, 0x3E, 0x40}, {0x09, 0x90, 0x3C, 0x7F, 0x09, 0x90, 0x3E, 0x40}},
        {"program change", {0xC0, 0x05}, {0x0C, 0xC0, 0x05, 0x00}},
        {"pitch bend", {0xE1, 0x00, 0x40}, {0x0E, 0xE1, 0x00, 0x40}},
        {"clock inside a note off", {0x80, 0x3C, 0xF8, 0x00}, {0x0F, 0xF8, 0x00, 0x00, 0x08, 0x80, 0x3C, 0x00}},
        {"SysEx ending with three", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x09, 0x01, 0xF7}},
        {"SysEx ending with two", {0xF0, 0x01, 0x02, 0x03, 0xF7}, {0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00}},
        {"SysEx ending with one", {0xF0, 0x01, 0x02, 0xF7}, {0x04, 0xF0, 0x01, 0x02, 0x05, 0xF7, 0x00, 0x00}},
        {"empty SysEx", {0xF0, 0xF7}, {0x06, 0xF0, 0xF7, 0x00}},
        {"song position", {0xF2, 0x10, 0x20}, {0x03, 0xF2, 0x10, 0x20}},
        {"tune request", {0xF6}, {0x05, 0xF6, 0x00, 0x00}},
        {"a status byte ends unfinished SysEx", {0xF0, 0x01, 0x90, 0x3C, 0x7F}, {0x09, 0x90, 0x3C, 0x7F}},
    };
    for (const Case &c : cases) {
        // Bytes of an abandoned SysEx count as accepted too, although they produce no packet.
        EXPECT_EQ(tud_midi_n_stream_write(0, 0, c.stream.data(), (uint32_t)c.stream.size()), c.stream.size())
            << c.what;
        EXPECT_EQ(host.midi_receive(), c.packets) << c.what;
    }
}

TEST_F(UsbMidiTest, EventPacketsBecomeAByteStream) {
    const Bytes packets = {
        0x09, 0x90, 0x3C, 0x7F,  // note on
        0x19, 0x90, 0x40, 0x7F,  // cable 1: not ours
        0x00, 0x11, 0x22, 0x33,  // reserved code index: nothing
        0x04, 0xF0, 0x7E, 0x7F,  // SysEx
        0x06, 0x01, 0xF7, 0x00,
        0x0F, 0xFE, 0x00, 0x00,  // active sensing
        0x0C, 0xC0, 0x05, 0x00,
        0x09, 0x90,              // a partial packet: dropped
    };
    ASSERT_TRUE(host.midi_send(packets));
    // The 30 bytes sent shrink to 11: code bytes, padding, the foreign cable, the reserved index
    // and the partial packet all vanish.
    const Bytes expected = {0x90, 0x3C, 0x7F, 0xF0, 0x7E, 0x7F, 0x01, 0xF7, 0xFE, 0xC0, 0x05};
    EXPECT_EQ(tud_midi_n_available(0, 0), expected.size());
    Bytes got(64);
    // Read in pieces smaller than a packet to cross packet boundaries.
    uint32_t n = tud_midi_n_stream_read(0, 0, got.data(), 2);
    // The first read stops inside the note on. These five bytes are its 0x7F, the three SysEx
    // bytes and 0x01, which stops inside the next packet; four bytes remain.
    n += tud_midi_n_stream_read(0, 0, got.data() + n, 5);
    n += tud_midi_n_stream_read(0, 0, got.data() + n, 64);
    got.resize(n);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(tud_midi_n_available(0, 0), 0u);
}

TEST_F(UsbMidiTest, FlowControlLosesNothingEitherWay) {
    // 100 packets arrive at once: more than the 128-byte FIFO holds.
    Bytes packets, expected;
    for (int i = 0; i < 100; i++) {
        // The note number is i itself for 0 to 99, so each packet is distinct and a lost or
        // swapped one is noticed.
        Bytes p = {0x09, 0x90, (uint8_t)(i & 0x7F), 0x40};
        packets.insert(packets.end(), p.begin(), p.end());
        expected.insert(expected.end(), p.begin() + 1, p.end());
    }
    ASSERT_TRUE(host.midi_send(packets));
    Bytes got;
    // 50 is not a multiple of three, so a full read ends partway through a message and the next
    // one must carry on from there.
    uint8_t buffer[50];
    while (uint32_t n = tud_midi_n_stream_read(0, 0, buffer, sizeof buffer)) got.insert(got.end(), buffer, buffer + n);
    EXPECT_EQ(got, expected);

    // The device's side: a stream longer than its FIFO is taken as room allows.
    size_t written = 0;
    Bytes received;
    for (int round = 0; written < expected.size() && round < 20; round++) {
        // The accepted count may end inside a message. The next write continues at that byte, so
        // the stack has to remember the unfinished message between calls.
        written += tud_midi_n_stream_write(0, 0, expected.data() + written, (uint32_t)(expected.size() - written));
        Bytes chunk = host.midi_receive();
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    Bytes chunk = host.midi_receive();
    received.insert(received.end(), chunk.begin(), chunk.end());
    // Both directions are tied together: the byte stream decoded from these packets must encode
    // back into exactly the same packets.
    EXPECT_EQ(received, packets);
}

}  // namespace
}  // namespace usbtest
