// The internal flash block device over the flash model: the made-up boot
// record, block bounds, page rewrites that keep their neighbours, failures
// into safe mode, and power cuts at every step of a page rewrite (the page
// holds either its old or its new content afterwards, never a mix).
#include "supervisor/shared/internal_flash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "ports/analog/chip/model/flc_model.h"
#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_flc.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/supervisor/drive_fixture.h"

namespace {

constexpr uint32_t DRIVE_OFFSET = 0x102E0000 - MXC_FLASH_MEM_BASE;
constexpr uint32_t FIRST_DRIVE_PAGE = DRIVE_OFFSET / MXC_FLASH_PAGE_SIZE;

std::vector<uint8_t> pattern(uint32_t blocks, uint8_t seed) {
    std::vector<uint8_t> data(blocks * 512);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(seed + i * 7 + i / 512);
    }
    return data;
}

const uint8_t *flash_block(uint32_t block) { return chip_flash_memory() + DRIVE_OFFSET + block * 512; }

class InternalFlash : public ::testing::Test {
protected:
    void SetUp() override { drive_fixture_erase(); }
    // Fills the whole drive with pattern(256, 1) through the device.
    void fill() {
        ASSERT_EQ(in_child([] {
                      auto data = pattern(256, 1);
                      child_check(flash_write_blocks(nullptr, data.data(), 1, 256) == 0, 1);
                  }),
                  0);
    }
};

TEST_F(InternalFlash, BootRecordIsMadeUpOnEveryRead) {
    ASSERT_EQ(in_child([] {
                  uint8_t blocks[2 * 512];
                  memset(blocks, 0x5A, sizeof blocks);
                  child_check(flash_read_blocks(nullptr, blocks, 0, 2) == 0, 1);
                  static const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF,
                                                    0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
                  for (int i = 0; i < 446; ++i) {
                      child_check(blocks[i] == 0, 2);
                  }
                  child_check(memcmp(blocks + 446, entry, 16) == 0, 3);
                  for (int i = 462; i < 510; ++i) {
                      child_check(blocks[i] == 0, 4);
                  }
                  child_check(blocks[510] == 0x55 && blocks[511] == 0xAA, 5);
                  // The second block asked for is flash block 0 (erased).
                  for (int i = 512; i < 1024; ++i) {
                      child_check(blocks[i] == 0xFF, 6);
                  }
              }),
              0);
}

TEST_F(InternalFlash, StraddlingWriteRewritesBothPagesAndKeepsTheirOtherBlocks) {
    fill();
    auto before = drive_volume();
    // Flash blocks 31, 32, 33: the last block of page 0 and two of page 1.
    ASSERT_EQ(in_child([] {
                  auto data = pattern(3, 99);
                  child_check(flash_write_blocks(nullptr, data.data(), 32, 3) == 0, 1);
              }),
              0);
    auto after = drive_volume();
    auto written = pattern(3, 99);
    for (uint32_t block = 0; block < 256; ++block) {
        const uint8_t *expected = block >= 31 && block <= 33 ? &written[(block - 31) * 512] : &before[block * 512];
        EXPECT_EQ(memcmp(&after[block * 512], expected, 512), 0) << "block " << block;
    }
    // Erases per page, counted in the child that writes.
    EXPECT_EQ(in_child([] {
                  uint32_t page0 = chip_flash_erase_count(FIRST_DRIVE_PAGE);
                  uint32_t page1 = chip_flash_erase_count(FIRST_DRIVE_PAGE + 1);
                  uint32_t page2 = chip_flash_erase_count(FIRST_DRIVE_PAGE + 2);
                  auto data = pattern(3, 55);
                  child_check(flash_write_blocks(nullptr, data.data(), 32, 3) == 0, 1);
                  child_check(chip_flash_erase_count(FIRST_DRIVE_PAGE) == page0 + 1, 2);
                  child_check(chip_flash_erase_count(FIRST_DRIVE_PAGE + 1) == page1 + 1, 3);
                  child_check(chip_flash_erase_count(FIRST_DRIVE_PAGE + 2) == page2, 4);
                  // The same blocks again change nothing: no erase at all.
                  child_check(flash_write_blocks(nullptr, data.data(), 32, 3) == 0, 5);
                  child_check(chip_flash_erase_count(FIRST_DRIVE_PAGE) == page0 + 1, 6);
              }),
              0);
}

TEST_F(InternalFlash, BlockBounds) {
    fill();
    auto before = drive_volume();
    EXPECT_EQ(in_child([] {
                  uint8_t buffer[2 * 512];
                  auto data = pattern(2, 7);
                  // Reads must lie wholly inside the 256 blocks.
                  child_check(supervisor_flash_read_blocks(buffer, 255, 1) == 0, 1);
                  child_check(supervisor_flash_read_blocks(buffer, 255, 2) == 1, 2);
                  child_check(supervisor_flash_read_blocks(buffer, 256, 1) == 1, 3);
                  child_check(flash_read_blocks(nullptr, buffer, 257, 1) != 0, 4);
                  // Device block 257 and beyond: nothing written, failure.
                  child_check(flash_write_blocks(nullptr, data.data(), 257, 1) != 0, 5);
                  child_check(flash_write_blocks(nullptr, data.data(), 1000, 2) != 0, 6);
                  // Block 0 alone: accepted, no effect; longer from 0: refused.
                  child_check(flash_write_blocks(nullptr, data.data(), 0, 1) == 0, 7);
                  child_check(flash_write_blocks(nullptr, data.data(), 0, 2) != 0, 8);
              }),
              0);
    EXPECT_EQ(drive_volume(), before);
    // A write running off the end stops there after writing what fits.
    EXPECT_EQ(in_child([] {
                  auto data = pattern(2, 9);
                  child_check(supervisor_flash_write_blocks(data.data(), 255, 2) == 1, 1);
              }),
              0);
    EXPECT_EQ(memcmp(flash_block(255), pattern(2, 9).data(), 512), 0);
}

TEST_F(InternalFlash, IoctlSectorInfoAndTheTickTakenByWriting) {
    EXPECT_EQ(in_child([] {
                  fs_user_mount_t volume = {};
                  supervisor_flash_init_vfs(&volume);
                  child_check(volume.blockdev.flags == (GK_BLOCKDEV_FLAG_NATIVE | GK_BLOCKDEV_FLAG_HAVE_IOCTL), 1);
                  child_check(volume.fatfs.drv == &volume && volume.fatfs.part == 1, 2);
                  int32_t out = -1;
                  child_check(flash_ioctl(&volume, GK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &out) && out == 257, 3);
                  child_check(flash_ioctl(&volume, GK_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &out) && out == 512, 4);
                  child_check(flash_ioctl(&volume, GK_BLOCKDEV_IOCTL_INIT, 0, &out) && out == 0, 5);
                  child_check(!flash_ioctl(&volume, GK_BLOCKDEV_IOCTL_BLOCK_ERASE, 0, &out), 6);
                  // The first write after a flush takes the tick; the flush gives it back.
                  auto data = pattern(1, 3);
                  flash_write_blocks(&volume, data.data(), 5, 1);
                  flash_write_blocks(&volume, data.data(), 6, 1);
                  child_check(tick_users == 1, 7);
                  uint32_t flushes = chip_icc_flush_count();
                  child_check(flash_ioctl(&volume, GK_BLOCKDEV_IOCTL_SYNC, 0, &out), 8);
                  child_check(tick_users == 0 && chip_icc_flush_count() == flushes + 2, 9);
                  supervisor_flash_flush();
                  child_check(tick_users == 0, 10);
              }),
              0);
    struct {
        uint32_t address;
        int page;
    } cases[] = {{0x0FFFFFFF, -1}, {0x10000000, 0}, {0x10004000, 1}, {0x102E0123, 184}, {0x102FFFFF, 191}, {0x10300000, -1}};
    for (auto c : cases) {
        uint32_t start = 0, size = 0;
        EXPECT_EQ(flash_get_sector_info(c.address, &start, &size), c.page) << std::hex << c.address;
        if (c.page >= 0) {
            EXPECT_EQ(start, c.address & ~0x3FFFu);
            EXPECT_EQ(size, 0x4000u);
        }
    }
    uint32_t start;
    EXPECT_EQ(flash_get_sector_info(0x10000000, &start, nullptr), -1);
}

TEST(FlashModel, NorSemanticsAndBounds) {
    drive_fixture_erase();
    uint32_t word = 0x0F0F0F0F;
    EXPECT_EQ(MXC_FLC_Write(0x10000000, 4, &word), 0);
    uint32_t back = 0xFFFFFFFF;
    EXPECT_EQ(MXC_FLC_Write(0x10000000, 4, &back), E_BAD_STATE);  // 0 → 1 without an erase
    uint32_t fewer = 0x0F0F0F00;                                   // only clears bits
    EXPECT_EQ(MXC_FLC_Write(0x10000000, 4, &fewer), 0);
    EXPECT_EQ(MXC_FLC_Read(0x10000000, &back, 4), 0);
    EXPECT_EQ(back, fewer);
    EXPECT_EQ(MXC_FLC_PageErase(0x10000000), 0);
    EXPECT_EQ(MXC_FLC_Read(0x10000000, &back, 4), 0);
    EXPECT_EQ(back, 0xFFFFFFFFu);
    EXPECT_NE(MXC_FLC_PageErase(0x10000100), 0);  // not page-aligned
    EXPECT_NE(MXC_FLC_PageErase(0x10300000), 0);  // past the end
    EXPECT_NE(MXC_FLC_Write(0x102FFFFC, 8, &word), 0);
    EXPECT_NE(MXC_FLC_Write(0x10000002, 4, &word), 0);
    EXPECT_NE(MXC_FLC_Read(0x102FFFFF, &back, 2), 0);
}

// A failed erase or program: safe mode, the controller locked, and the
// journal lets the next start finish the rewrite once the flash takes it.
TEST_F(InternalFlash, FailureResetsIntoSafeModeAndTheNextStartCompletesTheRewrite) {
    fill();
    auto before = drive_volume();
    auto data = pattern(2, 77);
    struct {
        chip_flash_op op;
        uint32_t nth;
        bool completed_at_next_start;  // false: the page was never touched
    } cases[] = {
        {chip_flash_op::erase, 1, false},    // the spare page
        {chip_flash_op::program, 1, false},  // the spare copy
        {chip_flash_op::program, 2, false},  // the journal record
        {chip_flash_op::erase, 2, true},     // the page itself
        {chip_flash_op::program, 3, true},   // its new content
    };
    auto snapshot = flash_snapshot();
    for (auto c : cases) {
        int status = in_child([&] {
            chip_flash_fail_nth(c.op, c.nth);
            flash_write_blocks(nullptr, data.data(), 41, 2);
            _exit(1);
        });
        EXPECT_EQ(status, SAFE_MODE + SAFE_MODE_FLASH_WRITE_FAIL) << int(c.op) << " " << c.nth;
        EXPECT_EQ(in_child([] {
                      supervisor_flash_init();
                      uint8_t block[512];
                      child_check(supervisor_flash_read_blocks(block, 0, 1) == 0, 1);
                  }),
                  0);
        auto after = drive_volume();
        for (uint32_t block = 0; block < 256; ++block) {
            bool rewritten = c.completed_at_next_start && (block == 40 || block == 41);
            const uint8_t *expected = rewritten ? &data[(block - 40) * 512] : &before[block * 512];
            EXPECT_EQ(memcmp(&after[block * 512], expected, 512), 0)
                << "block " << block << " op " << int(c.op) << " nth " << c.nth;
        }
        flash_restore(snapshot);
    }
}

// Power cuts at byte offsets spread over one whole page rewrite: afterwards
// (once the next start has run) the page holds the old or the new content.
TEST_F(InternalFlash, PowerCutDuringARewriteLeavesOldOrNewContent) {
    fill();
    auto before = drive_volume();
    auto data = pattern(1, 200);
    auto *touched = static_cast<uint64_t *>(
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    auto start = flash_snapshot();
    ASSERT_EQ(in_child([&] {
                  uint64_t at = chip_flash_bytes_touched();
                  flash_write_blocks(nullptr, data.data(), 11, 1);  // flash block 10, page 0
                  *touched = chip_flash_bytes_touched() - at;
              }),
              0);
    uint64_t total = *touched;
    // Erase spare, program spare, record, erase page, program page, done marker.
    ASSERT_EQ(total, 4u * MXC_FLASH_PAGE_SIZE + 32);
    int saw_old = 0, saw_new = 0;
    for (uint64_t cut = 1; cut <= total; cut += cut < 40 ? 1 : 1531) {
        flash_restore(start);
        ASSERT_EQ(in_child([&] {
                      chip_flash_power_cut_after(cut);
                      flash_write_blocks(nullptr, data.data(), 11, 1);
                  }),
                  CUT)
            << cut;
        ASSERT_EQ(in_child([] { supervisor_flash_init(); }), 0);
        auto after = drive_volume();
        bool is_new = memcmp(&after[10 * 512], data.data(), 512) == 0;
        bool is_old = memcmp(&after[10 * 512], &before[10 * 512], 512) == 0;
        EXPECT_TRUE(is_new || is_old) << "cut after " << cut << " bytes";
        saw_new += is_new;
        saw_old += is_old;
        for (uint32_t block = 0; block < 256; ++block) {
            if (block != 10) {
                ASSERT_EQ(memcmp(&after[block * 512], &before[block * 512], 512), 0)
                    << "block " << block << " after a cut at " << cut;
            }
        }
    }
    EXPECT_GT(saw_old, 0);
    EXPECT_GT(saw_new, 0);
    munmap(touched, sizeof(uint64_t));
}

// Blocks that are still erased are programmed in place: no erase, and a cut
// touches nothing but the blocks being written.
TEST_F(InternalFlash, ErasedBlocksAreProgrammedInPlace) {
    ASSERT_EQ(in_child([] {
                  auto data = pattern(16, 5);
                  child_check(flash_write_blocks(nullptr, data.data(), 1, 16) == 0, 1);  // flash blocks 0..15
              }),
              0);
    EXPECT_EQ(in_child([] {
                  uint32_t erases = chip_flash_erase_count(FIRST_DRIVE_PAGE);
                  auto data = pattern(2, 6);
                  child_check(flash_write_blocks(nullptr, data.data(), 21, 2) == 0, 1);  // flash blocks 20, 21
                  child_check(chip_flash_erase_count(FIRST_DRIVE_PAGE) == erases, 2);
              }),
              0);
    auto written = pattern(2, 6);
    EXPECT_EQ(memcmp(flash_block(20), written.data(), 1024), 0);
    auto start = flash_snapshot();
    for (uint64_t cut : {4u, 512u, 700u, 1020u}) {
        ASSERT_EQ(in_child([&] {
                      chip_flash_power_cut_after(cut);
                      auto data = pattern(2, 9);
                      flash_write_blocks(nullptr, data.data(), 24, 2);  // flash blocks 23, 24
                  }),
                  CUT);
        auto after = drive_volume();
        for (uint32_t block = 0; block < 256; ++block) {
            if (block != 23 && block != 24) {
                EXPECT_EQ(memcmp(&after[block * 512], &start[DRIVE_OFFSET + block * 512], 512), 0) << block;
            }
        }
        flash_restore(start);
    }
}

// The journal fills up after 512 rewrites and is erased before the next one;
// a cut during that erase must not leave slots that can no longer be
// programmed.
TEST_F(InternalFlash, ACutWhileTheFullJournalIsErasedLeavesItUsable) {
    fill();
    ASSERT_EQ(in_child([] {
                  for (int i = 0; i < 512; ++i) {
                      auto data = pattern(1, uint8_t(i));
                      child_check(flash_write_blocks(nullptr, data.data(), 100, 1) == 0, 1);
                  }
              }),
              0);
    for (uint64_t cut : {1u, 100u, 8192u, 16383u}) {
        auto full = flash_snapshot();
        ASSERT_EQ(in_child([&] {
                      chip_flash_power_cut_after(cut);  // the journal erase comes first
                      auto data = pattern(1, 0xEE);
                      flash_write_blocks(nullptr, data.data(), 100, 1);
                  }),
                  CUT)
            << cut;
        EXPECT_EQ(in_child([] {
                      for (int i = 0; i < 600; ++i) {
                          auto data = pattern(1, uint8_t(i * 3));
                          flash_write_blocks(nullptr, data.data(), 100 + i % 7, 1);
                      }
                  }),
                  0)
            << cut;
        auto last = pattern(1, uint8_t(599 * 3));
        EXPECT_EQ(memcmp(flash_block(99 + 599 % 7), last.data(), 512), 0) << cut;
        flash_restore(full);
    }
}

}  // namespace
