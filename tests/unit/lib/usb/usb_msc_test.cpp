// Mass storage over the bulk-only transport, against the test device's RAM disk.
#include <gtest/gtest.h>

#include "tests/unit/lib/usb/usb_test_fixture.h"

namespace usbtest {
namespace {

// Sends SCSI commands through the simulated host and checks four things together: the status and
// residue returned, the sense data that explains a failure, the contents of the RAM disk, and the
// callback counters in the shared state. Normal transfers come first, then ranges, lengths and
// wrappers the device must refuse, then errors and resets in the middle of a transfer. After many
// of the failures a plain command is sent to show that the device still answers.
Bytes pattern(size_t blocks, uint8_t seed) {
    Bytes b(blocks * 512);
    // The block number is added because 512 * 7 is a multiple of 256: without it all blocks would
    // be identical and a transfer to the wrong block could pass.
    for (size_t i = 0; i < b.size(); i++) b[i] = (uint8_t)(seed + i * 7 + (i >> 9));
    return b;
}

// Builds a ten-byte READ or WRITE command with the block address and count high byte first. Block
// 0, count 16 and opcode 0x2A give 2A 00 00 00 00 00 00 00 10 00.
Bytes rw10(uint8_t opcode, uint32_t lba, uint16_t count) {
    return {opcode, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
            0,      (uint8_t)(count >> 8), (uint8_t)count, 0};
}

class UsbMscTest : public UsbMountedTest {
protected:
    // Reduces the 18-byte sense data to key, code and qualifier. Reading it also clears it, so
    // call this once per failure. Any other length gives an empty result, which fails the
    // comparison without indexing past the end.
    Bytes sense() {
        sim::ScsiResult r = host.request_sense();
        EXPECT_TRUE(r.transport_ok);
        if (r.data.size() != 18) return {};
        return {r.data[2], r.data[12], r.data[13]};
    }
    void expect_device_usable() {
        sim::ScsiResult r = host.test_unit_ready();
        EXPECT_TRUE(r.transport_ok) << host.error;
        EXPECT_EQ(r.status, 0);
    }
    // The bulk OUT endpoint of the mass storage interface; it has to match the test device's
    // configuration descriptor.
    uint8_t ep_out() { return 0x05; }
};

TEST_F(UsbMscTest, IdentifiesItselfAndItsCapacity) {
    // The firmware callback returns the number of units, 1, while the request reports the highest
    // unit number, 0.
    EXPECT_EQ(host.msc_get_max_lun(), 0);
    sim::ScsiResult inquiry = host.inquiry();
    ASSERT_TRUE(inquiry.transport_ok);
    EXPECT_EQ(inquiry.status, 0);
    ASSERT_EQ(inquiry.data.size(), 36u);
    EXPECT_EQ(inquiry.data[0], 0x00);
    EXPECT_EQ(inquiry.data[1], 0x80);  // removable
    // Counts the bytes after this one: 36 - 5 = 31.
    EXPECT_EQ(inquiry.data[4], 31);
    // Vendor, product and revision fill fields of 8, 16 and 4 characters. The 14-character product
    // and 3-character revision are padded with spaces.
    EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.end()), "Analog DMAX32690 EvKit  1.0 ");

    uint32_t count = 0, size = 0;
    ASSERT_TRUE(host.read_capacity(&count, &size));
    EXPECT_EQ(count, disk_blocks);
    EXPECT_EQ(size, 512u);

    struct Case {
        const char *what;
        Bytes cdb;
        uint32_t length;
        Bytes expected;
    };
    // READ CAPACITY(16) gives the last block, 63, while READ FORMAT CAPACITIES gives the count,
    // 64. Both encode 512 as 2, 0. The two shortened INQUIRY cases differ in which limit is
    // smaller, the host's transfer length or the command's allocation length.
    const Case cases[] = {
        {"READ CAPACITY(16)", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, 32,
         {0, 0, 0, 0, 0, 0, 0, 63, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"READ FORMAT CAPACITIES", {0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 252, {0, 0, 0, 8, 0, 0, 0, 64, 2, 0, 2, 0}},
        {"MODE SENSE(6)", {0x1A, 0, 0x3F, 0, 192, 0}, 192, {3, 0, 0, 0}},
        {"MODE SENSE(10)", {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 192, 0}, 192, {0, 6, 0, 0, 0, 0, 0, 0}},
        {"INQUIRY page list", {0x12, 1, 0, 0, 255, 0}, 255, {0, 0, 0, 1, 0}},
        {"INQUIRY cut short by the host", {0x12, 0, 0, 0, 36, 0}, 5, {0, 0x80, 4, 2, 31}},
        {"INQUIRY cut short by its allocation length", {0x12, 0, 0, 0, 3, 0}, 36, {0, 0x80, 4}},
    };
    for (const Case &c : cases) {
        sim::ScsiResult r = host.scsi(c.cdb, true, c.length);
        ASSERT_TRUE(r.transport_ok) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.data, c.expected) << c.what;
        // The residue is what the host asked for and did not get: the 12 bytes of format
        // capacities out of 252 leave 240.
        EXPECT_EQ(r.residue, c.length - c.expected.size()) << c.what;
    }

    state.writable = false;
    // Bit 0x80 of the third byte marks the medium as write protected.
    EXPECT_EQ(host.scsi({0x1A, 0, 0x3F, 0, 4, 0}, true, 4).data, (Bytes{3, 0, 0x80, 0}));
}

TEST_F(UsbMscTest, NoDataCommandsAndSense) {
    struct Case {
        const char *what;
        Bytes cdb;
        uint8_t status;
        Bytes sense;
    };
    // Sense 05/24 is an invalid field in the command and 05/20 an invalid command. The eject
    // callback sets no sense, so the stack supplies 05/24; the one for PREVENT sets 05/20 itself,
    // and that is kept.
    const Case cases[] = {
        {"SYNCHRONIZE CACHE", {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0}},
        {"START (load)", {0x1B, 0, 0, 0, 0x01, 0}, 0, {0, 0, 0}},
        {"EJECT refused by the firmware", {0x1B, 0, 0, 0, 0x02, 0}, 1, {0x05, 0x24, 0}},
        {"PREVENT refused with the firmware's sense", {0x1E, 0, 0, 0, 1, 0}, 1, {0x05, 0x20, 0}},
        {"unknown command", {0xC5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, {0x05, 0x20, 0}},
        {"READ(10) in a 6-byte block", {0x28, 0, 0, 0, 0, 1}, 1, {0x05, 0x24, 0}},
        {"READ CAPACITY(16) in 10 bytes", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}, 1, {0x05, 0x24, 0}},
        {"MODE SENSE of an unsupported page", {0x1A, 0, 0x08, 0, 0, 0}, 1, {0x05, 0x24, 0}},
    };
    for (const Case &c : cases) {
        sim::ScsiResult r = host.scsi(c.cdb, false, 0);
        ASSERT_TRUE(r.transport_ok) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(sense(), c.sense) << c.what;
    }

    // The firmware's ready callback now fails and sets sense 02/3A, medium not present.
    state.ready = false;
    EXPECT_EQ(host.test_unit_ready().status, 1);
    EXPECT_EQ(sense(), (Bytes{0x02, 0x3A, 0}));
    EXPECT_EQ(sense(), (Bytes{0, 0, 0}));  // reported once
}

TEST_F(UsbMscTest, ReadsAndWritesUpToTheLastBlock) {
    struct Case {
        uint32_t lba;
        uint16_t count;
    };
    // Single blocks at both ends, a run ending at the last block, and runs that
    // take two and three trips through the transfer buffer.
    const Case cases[] = {{0, 1}, {63, 1}, {60, 4}, {3, 9}, {40, 24}};
    uint8_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE("lba " + std::to_string(c.lba) + " count " + std::to_string(c.count));
        // A new seed for each case keeps leftovers of an earlier write from passing as this one's
        // data.
        Bytes data = pattern(c.count, seed++);
        int completes = state.write_complete_calls;
        sim::ScsiResult w = host.write_blocks(c.lba, data);
        ASSERT_TRUE(w.transport_ok);
        EXPECT_EQ(w.status, 0);
        EXPECT_EQ(w.residue, 0u);
        // The completion callback runs once per command, even when the data needed several write
        // callbacks.
        EXPECT_EQ(state.write_complete_calls, completes + 1);
        // Looks at the RAM disk directly. A read back alone would miss an address error made
        // equally by reads and writes.
        EXPECT_EQ(Bytes(state.disk.begin() + c.lba * 512, state.disk.begin() + (c.lba + c.count) * 512), data);
        sim::ScsiResult r = host.read_blocks(c.lba, c.count);
        ASSERT_TRUE(r.transport_ok);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.data, data);
    }
    // The recorded value is one past the last block touched, so it may equal the block count.
    EXPECT_LE(state.max_lba_seen, disk_blocks);

    sim::ScsiResult none = host.scsi(rw10(0x28, 10, 0), true, 0);  // zero blocks: nothing moves
    EXPECT_EQ(none.status, 0);
}

TEST_F(UsbMscTest, RefusesRangesPastTheEndBeforeAnyCallback) {
    struct Case {
        uint32_t lba;
        uint16_t count;
    };
    // The last two wrap around in 32 bits: 0xFFFFFFFF + 1 is 0.
    const Case cases[] = {{64, 1}, {63, 2}, {1, 0xFFFF}, {0xFFFFFFFF, 1}, {0xFFFFFFFF, 0xFFFF}, {0xFFFFFF00, 0x100}};
    for (const Case &c : cases) {
        for (bool write : {false, true}) {
            SCOPED_TRACE((write ? "write lba " : "read lba ") + std::to_string(c.lba) + " count " +
                         std::to_string(c.count));
            uint32_t length = 512;  // the host asks for one block's worth whatever the command says
            sim::ScsiResult r = host.scsi(rw10(write ? 0x2A : 0x28, c.lba, c.count), !write, length,
                                          Bytes(length, 0xEE));
            ASSERT_TRUE(r.transport_ok) << host.error;
            // Status 1, not 2: the range is judged before the lengths are compared. Blocks 63 and
            // 64 need 1024 bytes against the host's 512, and still the range error is reported.
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.data_stalled);
            EXPECT_EQ(r.residue, length);
            EXPECT_EQ(sense(), (Bytes{0x05, 0x21, 0}));
        }
    }
    EXPECT_EQ(state.read_calls, 0);
    EXPECT_EQ(state.write_calls, 0);
    // The disk starts out zeroed, so a single 0xEE byte from the refused writes would show.
    EXPECT_EQ(state.disk, Bytes(disk_blocks * 512));
    expect_device_usable();
}

TEST_F(UsbMscTest, ReconcilesTheHostsLengthWithTheCommand) {
    struct Case {
        const char *what;
        Bytes cdb;
        bool in;
        uint32_t length;
        uint8_t status;
        uint32_t residue;
        size_t data_in;
        int writes;
    };
    // Status 2 is a phase error, given when the host offers less than the command needs or the
    // wrong direction; no data moves. If the host allows more, the command succeeds and the
    // surplus is residue: 1024 - 512 = 512. Commands without data succeed and return the whole
    // length as residue.
    const Case cases[] = {
        {"read, host expects nothing", rw10(0x28, 0, 1), false, 0, 2, 0, 0, 0},
        {"read, host expects less", rw10(0x28, 0, 1), true, 256, 2, 256, 0, 0},
        {"read, host expects more", rw10(0x28, 0, 1), true, 1024, 0, 512, 512, 0},
        {"read, host sends instead", rw10(0x28, 0, 1), false, 512, 2, 512, 0, 0},
        {"write, host sends nothing", rw10(0x2A, 0, 1), false, 0, 2, 0, 0, 0},
        {"write, host sends less", rw10(0x2A, 0, 2), false, 512, 2, 512, 0, 0},
        {"write, host sends more", rw10(0x2A, 0, 1), false, 1024, 0, 512, 0, 1},
        {"write, host reads instead", rw10(0x2A, 0, 1), true, 512, 2, 512, 0, 0},
        {"no-data command, host reads", {0x00, 0, 0, 0, 0, 0}, true, 64, 0, 64, 0, 0},
        {"no-data command, host sends", {0x00, 0, 0, 0, 0, 0}, false, 64, 0, 64, 0, 0},
        {"inquiry, host sends", {0x12, 0, 0, 0, 36, 0}, false, 36, 2, 36, 0, 0},
    };
    for (const Case &c : cases) {
        // The counter runs on through all cases, so each is measured by the difference.
        int writes = state.write_calls;
        sim::ScsiResult r = host.scsi(c.cdb, c.in, c.length, Bytes(c.length, 0x5A));
        ASSERT_TRUE(r.transport_ok) << c.what << ": " << host.error;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.residue, c.residue) << c.what;
        EXPECT_EQ(r.data.size(), c.data_in) << c.what;
        EXPECT_EQ(state.write_calls - writes, c.writes) << c.what;
        expect_device_usable();
    }
}

TEST_F(UsbMscTest, InvalidCommandWrappersStallUntilResetRecovery) {
    Bytes good(31, 0);
    good[0] = 0x55, good[1] = 0x53, good[2] = 0x42, good[3] = 0x43;  // "USBC"
    good[4] = 0x77;                                                   // tag
    good[14] = 6;                                                     // TEST UNIT READY
    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
        size_t size;
    };
    // The two size cases rewrite byte 0 with its correct value, so the length is their only error.
    // The 32-byte wrapper gains a zero at the end.
    const Case cases[] = {
        {"bad signature", 0, 0x56, 31}, {"30 bytes", 0, 0x55, 30},       {"32 bytes", 0, 0x55, 32},
        {"LUN 1", 13, 1, 31},           {"block length 0", 14, 0, 31},   {"block length 17", 14, 17, 31},
        {"reserved flag bits", 12, 0x01, 31},                              {"reserved LUN bits", 13, 0x10, 31},
    };
    for (const Case &c : cases) {
        Bytes cbw = good;
        cbw[c.at] = c.value;
        cbw.resize(c.size);
        sim::ScsiResult r = host.scsi_raw_cbw(cbw);
        EXPECT_FALSE(r.transport_ok) << c.what;
        // Clearing the halts alone does not bring it back.
        host.clear_halt(0x84);
        host.clear_halt(0x05);
        EXPECT_FALSE(host.test_unit_ready().transport_ok) << c.what;
        // Takes the class reset request as well as clearing both halts.
        ASSERT_TRUE(host.msc_reset_recovery()) << c.what;
        expect_device_usable();
    }
    // The unaltered wrapper is accepted, so the failures above came from the altered byte or size
    // alone.
    sim::ScsiResult r = host.scsi_raw_cbw(good);
    EXPECT_TRUE(r.transport_ok);
    EXPECT_EQ(r.status, 0);
}

TEST_F(UsbMscTest, MediumErrorsPartWayFailTheCommand) {
    // Data moves in chunks of 4096 bytes, 8 blocks. The callback compares this with the block a
    // chunk starts at, so a value such as 9 would not trigger here.
    state.fail_read_lba = 8;  // the second chunk of a 16-block read
    sim::ScsiResult r = host.read_blocks(0, 16);
    ASSERT_TRUE(r.transport_ok);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.data.size(), 4096u);
    EXPECT_TRUE(r.data_stalled);
    // 16 blocks are 8192 bytes; the first chunk arrived, which leaves 4096.
    EXPECT_EQ(r.residue, 4096u);
    EXPECT_EQ(sense(), (Bytes{0x03, 0x11, 0}));

    state.fail_write_lba = 8;
    Bytes data = pattern(16, 9);
    r = host.write_blocks(0, data);
    ASSERT_TRUE(r.transport_ok);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sense(), (Bytes{0x03, 0x0C, 0}));
    // A write that has started is completed once even when it fails, so the firmware can finish
    // its own work.
    EXPECT_EQ(state.write_complete_calls, 1);
    EXPECT_EQ(Bytes(state.disk.begin(), state.disk.begin() + 4096), Bytes(data.begin(), data.begin() + 4096));
    // The failed chunk left no trace, while the one before it stays written.
    EXPECT_EQ(Bytes(state.disk.begin() + 4096, state.disk.begin() + 8192), Bytes(4096, 0));
    expect_device_usable();

    state.writable = false;
    r = host.write_blocks(0, pattern(1, 3));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sense(), (Bytes{0x07, 0x27, 0}));
    EXPECT_EQ(state.write_complete_calls, 1);  // never started
}

TEST_F(UsbMscTest, ResetRecoveryAbandonsAWriteInProgress) {
    // The wrapper is built by hand because the host's write helper would carry the command through
    // to its status, and this test must stop partway.
    Bytes cbw(31, 0);
    cbw[0] = 0x55, cbw[1] = 0x53, cbw[2] = 0x42, cbw[3] = 0x43;
    // The length is low byte first: 0x2000 is 8192, matching the 16 blocks of the command.
    cbw[8] = 0x00, cbw[9] = 0x20;  // 8192 bytes
    cbw[14] = 10;
    Bytes cdb = rw10(0x2A, 0, 16);
    std::copy(cdb.begin(), cdb.end(), cbw.begin() + 15);
    ASSERT_TRUE(host.transfer_out(ep_out(), cbw).ok());
    ASSERT_TRUE(host.transfer_out(ep_out(), Bytes(512, 0x11)).ok());  // a part of the first chunk
    EXPECT_EQ(state.write_complete_calls, 0);
    ASSERT_TRUE(host.msc_reset_recovery());
    EXPECT_EQ(state.write_complete_calls, 1);
    expect_device_usable();
    Bytes data = pattern(2, 4);
    EXPECT_EQ(host.write_blocks(0, data).status, 0);
    EXPECT_EQ(host.read_blocks(0, 2).data, data);

    // A bus reset in the middle of a write completes it too.
    ASSERT_TRUE(host.transfer_out(ep_out(), cbw).ok());
    host.bus_reset();
    // One completion came from the reset recovery, one from the normal write after it and one from
    // this bus reset.
    EXPECT_EQ(state.write_complete_calls, 3);
}

}  // namespace
}  // namespace usbtest
