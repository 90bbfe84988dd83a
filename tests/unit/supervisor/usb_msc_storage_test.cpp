// The mass-storage callbacks over a RAM volume: who may write (the volume's
// flags and lock), host writes patching the FAT module's cached sector, which
// writes start an auto-reload, reads at the end of the volume, eject, and the
// one-time "medium changed" after a remount. The drive's disk functions and
// auto-reload are fakes that record what the callbacks did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat_disk.h"
#include "lib/usb/usb_device.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/usb/usb_msc_storage.h"

namespace {
constexpr uint32_t BLOCKS = 257;
fs_user_mount_t volume;
bool volume_present = true;
// Keeps its contents from one test to the next, as SetUp does not clear it, so a test must write a
// block before it checks one.
std::vector<uint8_t> disk(BLOCKS * 512);
bool disk_fails = false;
// Disk and auto-reload calls share one list, so that tests can compare their order relative to
// each other.
std::vector<std::string> events;
struct sense_t {
    uint8_t key, asc, ascq;
} last_sense;
}  // namespace

fs_user_mount_t *filesystem_korvane() { return volume_present ? &volume : nullptr; }
bool blockdev_lock(fs_user_mount_t *v) {
    // One flag serves both sides, Python and the USB host; it does not tell which of them holds
    // the drive.
    if (v->blockdev.flags & GK_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    v->blockdev.flags |= GK_BLOCKDEV_FLAG_LOCKED;
    return true;
}
void blockdev_unlock(fs_user_mount_t *v) { v->blockdev.flags &= uint16_t(~GK_BLOCKDEV_FLAG_LOCKED); }
bool gk_vfs_blockdev_ioctl(gk_vfs_blockdev_t *, size_t command, size_t, int32_t *out) {
    if (command != GK_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        return false;
    }
    *out = BLOCKS;
    return true;
}
DRESULT disk_read(void *, uint8_t *buffer, uint32_t sector, unsigned count) {
    if (disk_fails) {
        return RES_ERROR;
    }
    memcpy(buffer, &disk[sector * 512], count * 512);
    return RES_OK;
}
DRESULT disk_write(void *, const uint8_t *buffer, uint32_t sector, unsigned count) {
    if (disk_fails) {
        return RES_ERROR;
    }
    memcpy(&disk[sector * 512], buffer, count * 512);
    // Recorded only on success, as first sector and count: "write 4+3" covers sectors 4, 5 and 6.
    // A sync, in contrast, is recorded even when it fails.
    events.push_back("write " + std::to_string(sector) + "+" + std::to_string(count));
    return RES_OK;
}
DRESULT disk_ioctl(void *, uint8_t command, void *) {
    if (command == CTRL_SYNC) {
        events.push_back("sync");
        return disk_fails ? RES_ERROR : RES_OK;
    }
    return RES_PARERR;
}
void autoreload_suspend(uint32_t mask) { events.push_back("suspend " + std::to_string(mask)); }
void autoreload_resume(uint32_t mask) { events.push_back("resume " + std::to_string(mask)); }
void autoreload_trigger() { events.push_back("trigger"); }
bool tud_msc_set_sense(uint8_t, uint8_t key, uint8_t asc, uint8_t ascq) {
    last_sense = {key, asc, ascq};
    return true;
}

namespace {

class UsbMscStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        volume = fs_user_mount_t{};
        volume.blockdev.flags = GK_BLOCKDEV_FLAG_NATIVE | GK_BLOCKDEV_FLAG_USB_WRITABLE;
        volume.fatfs.volbase = 1;
        volume.fatfs.fatbase = 2;
        // Lies far beyond the last block, 256, so no write matches the cached window unless a test
        // sets one.
        volume.fatfs.winsect = ~0u;
        volume_present = true;
        disk_fails = false;
        events.clear();
        last_sense = {};
        // The callbacks keep state of their own, such as the lock and the eject, which outlives a
        // test. Unmount and mount reset it once the volume has been renewed. Unmount can add a
        // resume event, so tests that compare the whole event list clear it first.
        usb_msc_umount();
        usb_msc_mount();
    }
    static std::vector<uint8_t> blocks_of(uint8_t fill, uint32_t count) {
        return std::vector<uint8_t>(count * 512, fill);
    }
    // One WRITE(10) as the stack runs it: the data, then the completion.
    static int32_t host_write(uint32_t lba, std::vector<uint8_t> data) {
        // Gives the number of bytes taken, or -1 on failure. The completion runs in both cases,
        // because it is what ends the auto-reload suspension that the write began.
        int32_t result = tud_msc_write10_cb(0, lba, 0, data.data(), uint32_t(data.size()));
        tud_msc_write10_complete_cb(0);
        return result;
    }
};

TEST_F(UsbMscStorageTest, WritePermissionFollowsTheFlagsAndTakesTheLockOnce) {
    volume.blockdev.flags &= uint16_t(~GK_BLOCKDEV_FLAG_USB_WRITABLE);  // Python's drive
    EXPECT_FALSE(tud_msc_is_writable_cb(0));
    EXPECT_FALSE(volume.blockdev.flags & GK_BLOCKDEV_FLAG_LOCKED);

    volume.blockdev.flags |= GK_BLOCKDEV_FLAG_USB_WRITABLE | GK_BLOCKDEV_FLAG_LOCKED;  // Python remounting
    EXPECT_FALSE(tud_msc_is_writable_cb(0));
    EXPECT_FALSE(usb_msc_holds_lock());

    blockdev_unlock(&volume);
    EXPECT_TRUE(tud_msc_is_writable_cb(0));
    EXPECT_TRUE(usb_msc_holds_lock());
    EXPECT_FALSE(blockdev_lock(&volume)) << "Python cannot take the drive while the host holds it";
    // The first successful question took the lock, and blockdev_lock would refuse a second
    // attempt. The callback therefore has to remember that the host is the holder and answer true
    // without locking again.
    EXPECT_TRUE(tud_msc_is_writable_cb(0));
    EXPECT_FALSE(tud_msc_is_writable_cb(1));

    usb_msc_umount();  // bus reset: the host gives the drive up
    EXPECT_FALSE(usb_msc_holds_lock());
    EXPECT_TRUE(blockdev_lock(&volume));
}

TEST_F(UsbMscStorageTest, ConfiguringAgainWithoutABusResetGivesTheLockBack) {
    ASSERT_TRUE(tud_msc_is_writable_cb(0));
    usb_msc_mount();  // a second SET_CONFIGURATION, no reset in between
    EXPECT_FALSE(usb_msc_holds_lock());
    EXPECT_TRUE(blockdev_lock(&volume)) << "Python can remount the drive again";
    EXPECT_FALSE(tud_msc_is_writable_cb(0)) << "and the host sees it as Python's while Python holds it";
    blockdev_unlock(&volume);
    EXPECT_TRUE(tud_msc_is_writable_cb(0));
}

TEST_F(UsbMscStorageTest, LosingTheHostEndsAWriteCommandsSuspension) {
    std::vector<uint8_t> data(512, 1);
    tud_msc_write10_cb(0, 100, 0, data.data(), 512);  // no completion follows
    // Drops the suspend and write entries, so that the list shows only what the unmount does.
    // Block 100 is content, yet without a completion no trigger is expected.
    events.clear();
    usb_msc_umount();
    EXPECT_EQ(events, (std::vector<std::string>{"resume 4"}));
}

TEST_F(UsbMscStorageTest, HostWritesReachTheCachedSectorWhereverItSitsInTheCommand) {
    struct case_t {
        uint32_t lba, count, winsect;
        bool patched;
    };
    // With lba 4 and count 3 the command covers sectors 4 to 6; windows 3 and 7 lie just outside
    // it on either side.
    const case_t cases[] = {
        {5, 1, 5, true}, {4, 3, 5, true}, {4, 3, 6, true}, {4, 3, 7, false}, {4, 3, 3, false}};
    for (const case_t &c : cases) {
        SCOPED_TRACE("lba " + std::to_string(c.lba) + " count " + std::to_string(c.count) + " window " +
                     std::to_string(c.winsect));
        memset(volume.fatfs.win, 0xEE, 512);
        volume.fatfs.winsect = c.winsect;
        std::vector<uint8_t> data(c.count * 512);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = uint8_t(i / 512 + 1);
        }
        EXPECT_EQ(host_write(c.lba, data), int32_t(data.size()));
        // Each block is filled with its position in the command, counted from 1. Window 6 in a
        // command from 4 is the third block, so it must hold 6 - 4 + 1 = 3. A window outside the
        // command keeps the 0xEE put there before.
        uint8_t expected = c.patched ? uint8_t(c.winsect - c.lba + 1) : 0xEE;
        EXPECT_EQ(volume.fatfs.win[0], expected);
        EXPECT_EQ(volume.fatfs.win[511], expected);
        EXPECT_EQ(disk[c.lba * 512], 1);
    }
}

TEST_F(UsbMscStorageTest, OnlyContentWritesStartAnAutoReloadWhenTheCommandEnds) {
    struct case_t {
        const char *what;
        uint32_t lba, count;
        bool reloads;
    };
    // SetUp places the boot sector at 1 and the FAT at 2. The last case starts at the boot sector
    // but reaches sector 2, so the decision has to regard the whole range and not only the first
    // block.
    const case_t cases[] = {{"boot sector", 1, 1, false},
                            {"first FAT sector", 2, 1, true},
                            {"data", 200, 4, true},
                            {"boot sector and FAT in one command", 1, 2, true}};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        host_write(c.lba, blocks_of(0x55, c.count));
        std::vector<std::string> expected = {"suspend 4", "write " + std::to_string(c.lba) + "+" +
                                                              std::to_string(c.count),
                                             "resume 4"};
        // The trigger belongs to the completion, after the resume, and not to the data phase of
        // the write.
        if (c.reloads) {
            expected.push_back("trigger");
        }
        EXPECT_EQ(events, expected);
    }
    // A failed write changes nothing and reloads nothing, but still ends the
    // suspension.
    events.clear();
    // Block 100 would start a reload if the write worked, so the missing trigger is due to the
    // failure alone.
    disk_fails = true;
    EXPECT_EQ(host_write(100, blocks_of(1, 1)), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"suspend 4", "resume 4"}));
}

TEST_F(UsbMscStorageTest, ReadsStopAtTheLastBlockAndReportFailures) {
    std::vector<uint8_t> buffer(2 * 512);
    // Blocks run from 0 to 256. Two blocks from 255 just fit; two from 256 are refused as a whole,
    // not shortened to one.
    EXPECT_EQ(tud_msc_read10_cb(0, BLOCKS - 2, 0, buffer.data(), 1024), 1024);
    EXPECT_EQ(tud_msc_read10_cb(0, BLOCKS - 1, 0, buffer.data(), 1024), -1);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so comparing such a sum with the block count would let
    // this read through.
    EXPECT_EQ(tud_msc_read10_cb(0, 0xFFFFFFFF, 0, buffer.data(), 1024), -1);
    EXPECT_EQ(tud_msc_read10_cb(1, 0, 0, buffer.data(), 512), -1);
    disk_fails = true;
    EXPECT_EQ(tud_msc_read10_cb(0, 0, 0, buffer.data(), 512), -1);
    uint32_t count = 0;
    uint16_t size = 0;
    // The disk still fails at this point, but the capacity comes from the block count ioctl, which
    // does not depend on disk_fails.
    tud_msc_capacity_cb(0, &count, &size);
    EXPECT_EQ(count, BLOCKS);
    EXPECT_EQ(size, 512);
}

TEST_F(UsbMscStorageTest, EjectKeepsTheUnitNotReadyUntilTheNextMount) {
    ASSERT_TRUE(tud_msc_is_writable_cb(0));
    EXPECT_TRUE(tud_msc_test_unit_ready_cb(0));
    EXPECT_TRUE(tud_msc_start_stop_cb(0, 0, false, true));  // eject: sync first
    EXPECT_EQ(events.back(), "sync");
    // A successful eject also gives the lock back, so that Python can take the drive.
    EXPECT_FALSE(volume.blockdev.flags & GK_BLOCKDEV_FLAG_LOCKED);
    EXPECT_TRUE(usb_msc_ejected());
    // Asked twice because, unlike after a remount, the first report must not end the not-ready
    // state.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(tud_msc_test_unit_ready_cb(0));
        EXPECT_EQ(last_sense.key, SCSI_SENSE_NOT_READY);
        EXPECT_EQ(last_sense.asc, SCSI_ASC_MEDIUM_NOT_PRESENT);
    }
    EXPECT_FALSE(tud_msc_start_stop_cb(0, 0, true, true)) << "a load after an eject";
    usb_msc_mount();
    EXPECT_TRUE(tud_msc_test_unit_ready_cb(0));
    EXPECT_TRUE(tud_msc_start_stop_cb(0, 0, true, true));
    // A stop without eject only syncs; its failure fails the command.
    disk_fails = true;
    EXPECT_FALSE(tud_msc_start_stop_cb(0, 0, false, false));
    EXPECT_FALSE(tud_msc_start_stop_cb(0, 0, false, true));
    EXPECT_FALSE(usb_msc_ejected()) << "a failed sync leaves the drive in place";
}

TEST_F(UsbMscStorageTest, RemountReportsTheMediumChangedExactlyOnce) {
    EXPECT_TRUE(tud_msc_test_unit_ready_cb(0));
    usb_msc_remount(&volume);
    EXPECT_FALSE(tud_msc_test_unit_ready_cb(0));
    EXPECT_EQ(last_sense.asc, SCSI_ASC_MEDIUM_NOT_PRESENT);
    EXPECT_TRUE(tud_msc_test_unit_ready_cb(0));
    // A remount of a volume other than the drive must not be reported to the host.
    fs_user_mount_t other{};
    usb_msc_remount(&other);
    EXPECT_TRUE(tud_msc_test_unit_ready_cb(0));
}

TEST_F(UsbMscStorageTest, NoDriveMeansNoMedium) {
    volume_present = false;
    EXPECT_FALSE(tud_msc_test_unit_ready_cb(0));
    EXPECT_FALSE(tud_msc_is_writable_cb(0));
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(tud_msc_write10_cb(0, 5, 0, buffer.data(), 512), -1);
    // The completion follows a refused write as well, so it has to cope with a missing drive.
    tud_msc_write10_complete_cb(0);
    EXPECT_FALSE(tud_msc_start_stop_cb(0, 0, true, false));
}

}  // namespace
