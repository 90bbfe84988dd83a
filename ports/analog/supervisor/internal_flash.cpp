// The internal drive's flash: blocks, the made-up boot record, and page
// rewrites that survive a power cut.
//
// Layout (flash addresses):
//   0x102D8000  journal page: 512 records of 32 bytes, appended in order
//   0x102DC000  spare page: a copy of the page being rewritten
//   0x102E0000  the drive: flash blocks 0..255, 32 to a page (pages 184..191)
//
// Rewriting page P with new content N:
//   1. erase the spare page and program N into it;
//   2. program a record {magic, P, crc32(N), check} into the next free slot;
//   3. erase P and program N into it;
//   4. program the record's done marker (its second 16 bytes, all zero).
// A cut before step 2 is complete leaves P untouched (old content); a cut
// after it is repaired by supervisor_flash_init, which finds the last record
// without its done marker, checks that the spare still holds the content the
// record names, and repeats steps 3 and 4 (new content). Only one record is
// ever pending, because the spare is reused only after the done marker is in
// place; a full journal page is erased while no record is pending, and a
// journal page that a cut left part-erased is erased again at start. Blocks
// that are still erased (a new drive, clusters never used) are programmed in
// place without an erase or the journal: a cut then only leaves some of the
// blocks being written unwritten.
//
// A page whose blocks would not change is not touched at all. Every erase and
// program failure sets the controller's lock field and resets the board into
// safe mode (SAFE_MODE_FLASH_WRITE_FAIL); the journal still holds what the
// interrupted rewrite needs, so the next start completes it if the flash
// takes it then.
#include "supervisor/shared/internal_flash.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_flc.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/tick.h"

static_assert(FLASH_SIZE == MXC_FLASH_MEM_SIZE && FLASH_PAGE_SIZE == MXC_FLASH_PAGE_SIZE);

namespace {

constexpr uint32_t BLOCK_SIZE = 512;
constexpr uint32_t FLASH_BLOCKS = INTERNAL_FLASH_FILESYSTEM_SIZE / BLOCK_SIZE;
constexpr uint32_t BLOCKS_PER_PAGE = FLASH_PAGE_SIZE / BLOCK_SIZE;
constexpr uint32_t DEVICE_BLOCKS = FLASH_BLOCKS + 1;
constexpr uint32_t FLASH_END = MXC_FLASH_MEM_BASE + FLASH_SIZE;
static_assert(FLASH_BLOCKS == 256 && BLOCKS_PER_PAGE == 32);
static_assert((INTERNAL_FLASH_FILESYSTEM_START / BLOCK_SIZE) == 0x81700);

constexpr uint32_t RECORD_MAGIC = 0x4C4E524Au;
constexpr uint32_t RECORD_SIZE = 32;
constexpr uint32_t RECORDS = FLASH_PAGE_SIZE / RECORD_SIZE;
constexpr uint32_t PROGRAM_UNIT = 16;  // the controller programs 128-bit words

struct journal_record {
    uint32_t magic;
    uint32_t page;
    uint32_t crc;
    uint32_t check;
    uint32_t done[4];
};
static_assert(sizeof(journal_record) == RECORD_SIZE);

alignas(4) uint8_t page_buffer[FLASH_PAGE_SIZE];
bool started = false;
uint32_t next_record = 0;
bool holding_tick = false;

constexpr auto crc_table = [] {
    struct { uint32_t entry[256]; } table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        table.entry[i] = crc;
    }
    return table;
}();

uint32_t crc32(const uint8_t *data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc = crc_table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t record_check(const journal_record &record) {
    return crc32(reinterpret_cast<const uint8_t *>(&record), 12);
}

bool all_erased(const uint8_t *data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void flash_failed() {
    MXC_FLC0->ctrl = (MXC_FLC0->ctrl & ~MXC_F_FLC_CTRL_UNLOCK) | (MXC_V_FLC_CTRL_LOCKED << MXC_F_FLC_CTRL_UNLOCK_POS);
    reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
}

void erase_page(uint32_t address) {
    MXC_SYS_Crit_Enter();
    int result = MXC_FLC_PageErase(address);
    MXC_SYS_Crit_Exit();
    if (result != E_NO_ERROR) {
        flash_failed();
    }
}

void program(uint32_t address, const uint8_t *data, uint32_t length) {
    MXC_SYS_Crit_Enter();
    int result = MXC_FLC_Write(address, length, reinterpret_cast<const uint32_t *>(data));
    MXC_SYS_Crit_Exit();
    if (result != E_NO_ERROR) {
        flash_failed();
    }
}

void read_flash(uint32_t address, void *buffer, uint32_t length) {
    if (MXC_FLC_Read(address, buffer, length) != E_NO_ERROR) {
        flash_failed();
    }
}

uint32_t record_address(uint32_t index) { return INTERNAL_FLASH_JOURNAL_PAGE + index * RECORD_SIZE; }

void mark_done(uint32_t index) {
    static const uint32_t zero[4] = {};
    program(record_address(index) + 16, reinterpret_cast<const uint8_t *>(zero), sizeof zero);
}

bool is_drive_page(uint32_t page) {
    return page >= INTERNAL_FLASH_FILESYSTEM_START && page < FLASH_END && page % FLASH_PAGE_SIZE == 0;
}

// Completes the rewrite that record `index` describes, if it is pending and
// the spare still holds the content it names.
void finish_rewrite(uint32_t index) {
    journal_record record;
    read_flash(record_address(index), &record, sizeof record);
    if (record.magic != RECORD_MAGIC || record.check != record_check(record) || !is_drive_page(record.page) ||
        !all_erased(reinterpret_cast<const uint8_t *>(record.done), sizeof record.done)) {
        return;  // done, or torn while being written (then the page was never touched)
    }
    read_flash(INTERNAL_FLASH_SPARE_PAGE, page_buffer, FLASH_PAGE_SIZE);
    if (crc32(page_buffer, FLASH_PAGE_SIZE) == record.crc) {
        static uint8_t current[PROGRAM_UNIT];
        bool same = true;
        for (uint32_t offset = 0; offset < FLASH_PAGE_SIZE && same; offset += PROGRAM_UNIT) {
            read_flash(record.page + offset, current, PROGRAM_UNIT);
            same = memcmp(current, page_buffer + offset, PROGRAM_UNIT) == 0;
        }
        if (!same) {
            erase_page(record.page);
            program(record.page, page_buffer, FLASH_PAGE_SIZE);
        }
    }
    mark_done(index);
}

// Reads the journal: finds the first free slot and finishes the last rewrite
// if it was cut short.
void start() {
    if (started) {
        return;
    }
    started = true;
    journal_record record;
    uint32_t last = RECORDS;
    next_record = RECORDS;
    for (uint32_t i = 0; i < RECORDS; ++i) {
        read_flash(record_address(i), &record, sizeof record);
        if (all_erased(reinterpret_cast<const uint8_t *>(&record), sizeof record)) {
            next_record = i;
            break;
        }
        last = i;
    }
    if (last != RECORDS) {
        finish_rewrite(last);
    }
    // Slots past the first free one must be erased too; they are not after a
    // cut while the journal page itself was being erased.
    for (uint32_t i = next_record; i < RECORDS; ++i) {
        read_flash(record_address(i), &record, sizeof record);
        if (!all_erased(reinterpret_cast<const uint8_t *>(&record), sizeof record)) {
            erase_page(INTERNAL_FLASH_JOURNAL_PAGE);
            next_record = 0;
            break;
        }
    }
}

// Rewrites the page at `page` with page_buffer's content, through the journal.
void rewrite_page(uint32_t page) {
    if (next_record >= RECORDS) {
        erase_page(INTERNAL_FLASH_JOURNAL_PAGE);
        next_record = 0;
    }
    erase_page(INTERNAL_FLASH_SPARE_PAGE);
    program(INTERNAL_FLASH_SPARE_PAGE, page_buffer, FLASH_PAGE_SIZE);
    journal_record record;
    memset(&record, 0xFF, sizeof record);
    record.magic = RECORD_MAGIC;
    record.page = page;
    record.crc = crc32(page_buffer, FLASH_PAGE_SIZE);
    record.check = record_check(record);
    program(record_address(next_record), reinterpret_cast<const uint8_t *>(&record), 16);
    erase_page(page);
    program(page, page_buffer, FLASH_PAGE_SIZE);
    mark_done(next_record);
    ++next_record;
}

// Programs `length` bytes at `address`, which are all erased, skipping the
// units that stay erased (a unit is programmed at most once between erases).
void program_blank_blocks(uint32_t address, const uint8_t *data, uint32_t length) {
    for (uint32_t offset = 0; offset < length; offset += PROGRAM_UNIT) {
        if (!all_erased(data + offset, PROGRAM_UNIT)) {
            program(address + offset, data + offset, PROGRAM_UNIT);
        }
    }
}

// Interrupt state saved by the outermost MXC_SYS_Crit_Enter.
bool crit_interrupts_were_enabled = false;
uint32_t crit_depth = 0;

}  // namespace

void MXC_SYS_Crit_Enter() {
    bool enabled = __get_PRIMASK() == 0;
    __disable_irq();
    if (crit_depth++ == 0) {
        crit_interrupts_were_enabled = enabled;
    }
}

void MXC_SYS_Crit_Exit() {
    if (crit_depth && --crit_depth == 0 && crit_interrupts_were_enabled) {
        __enable_irq();
    }
}

uint32_t supervisor_flash_get_block_size() { return BLOCK_SIZE; }
uint32_t supervisor_flash_get_block_count() { return FLASH_BLOCKS; }

void supervisor_flash_init() { start(); }

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    // The whole read must lie inside the region, not only its first block.
    if (block >= FLASH_BLOCKS || count > FLASH_BLOCKS - block) {
        return 1;
    }
    uint32_t address = INTERNAL_FLASH_FILESYSTEM_START + block * BLOCK_SIZE;
    if (address < MXC_FLASH_MEM_BASE || address + count * BLOCK_SIZE > FLASH_END) {
        return 2;
    }
    start();
    return MXC_FLC_Read(address, dest, count * BLOCK_SIZE) == E_NO_ERROR ? 0 : 2;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    start();
    while (count > 0) {
        if (block >= FLASH_BLOCKS) {
            return 1;
        }
        uint32_t address = INTERNAL_FLASH_FILESYSTEM_START + block * BLOCK_SIZE;
        uint32_t page = address & ~(FLASH_PAGE_SIZE - 1);
        uint32_t offset = address - page;
        uint32_t in_page = BLOCKS_PER_PAGE - offset / BLOCK_SIZE;
        uint32_t n = count < in_page ? count : in_page;

        MXC_ICC_Disable(MXC_ICC0);
        read_flash(page, page_buffer, FLASH_PAGE_SIZE);
        bool blank = all_erased(page_buffer + offset, n * BLOCK_SIZE);
        if (memcmp(page_buffer + offset, src, n * BLOCK_SIZE) != 0) {
            memcpy(page_buffer + offset, src, n * BLOCK_SIZE);
            if (blank) {
                program_blank_blocks(address, page_buffer + offset, n * BLOCK_SIZE);
            } else {
                rewrite_page(page);
            }
        }
        MXC_ICC_Enable(MXC_ICC0);

        block += n;
        src += n * BLOCK_SIZE;
        count -= n;
    }
    return 0;
}

void supervisor_flash_flush() {
    MXC_ICC_Flush(MXC_ICC0);
    MXC_ICC_Flush(MXC_ICC1);
    if (holding_tick) {
        holding_tick = false;
        supervisor_disable_tick();
    }
}

void supervisor_flash_release_cache() { supervisor_flash_flush(); }

namespace {

void build_boot_record(uint8_t *record) {
    memset(record, 0, BLOCK_SIZE);
    uint8_t *entry = record + 446;
    entry[0] = 0x00;                                   // not bootable
    entry[1] = entry[2] = entry[3] = 0xFF;             // CHS start: use the LBA
    entry[4] = 0x06;                                   // FAT16 / FAT12 over 32 MiB or less
    entry[5] = entry[6] = entry[7] = 0xFF;             // CHS end
    const uint32_t first = 1, sectors = FLASH_BLOCKS;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = uint8_t(first >> (8 * i));
        entry[12 + i] = uint8_t(sectors >> (8 * i));
    }
    record[510] = 0x55;
    record[511] = 0xAA;
}

}  // namespace

int flash_read_blocks(void *, uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_boot_record(dest);
        if (count == 1) {
            return 0;
        }
        return int(supervisor_flash_read_blocks(dest + BLOCK_SIZE, 0, count - 1));
    }
    return int(supervisor_flash_read_blocks(dest, block - 1, count));
}

int flash_write_blocks(void *, const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        // The boot record is made up on reading: writing it alone does
        // nothing, and a longer write starting there is refused.
        return count > 1 ? 1 : 0;
    }
    if (!holding_tick) {
        holding_tick = true;
        supervisor_enable_tick();
    }
    return int(supervisor_flash_write_blocks(src, block - 1, count));
}

bool flash_ioctl(void *self, size_t command, size_t, int32_t *out) {
    *out = 0;
    switch (command) {
    case GK_BLOCKDEV_IOCTL_INIT:
        supervisor_flash_init();
        return true;
    case GK_BLOCKDEV_IOCTL_DEINIT:
    case GK_BLOCKDEV_IOCTL_SYNC:
        supervisor_flash_flush();
        return true;
    case GK_BLOCKDEV_IOCTL_BLOCK_COUNT:
        *out = int32_t(DEVICE_BLOCKS);
        return true;
    case GK_BLOCKDEV_IOCTL_BLOCK_SIZE:
        *out = int32_t(static_cast<fs_user_mount_t *>(self)->blockdev.block_size);
        return true;
    default:
        return false;
    }
}

int flash_get_sector_info(uint32_t address, uint32_t *start_out, uint32_t *size_out) {
    if (!start_out || !size_out || address < MXC_FLASH_MEM_BASE) {
        return -1;
    }
    uint32_t page = (address - MXC_FLASH_MEM_BASE) / FLASH_PAGE_SIZE;
    if (page >= FLASH_SIZE / FLASH_PAGE_SIZE) {
        return -1;
    }
    *start_out = address & ~(FLASH_PAGE_SIZE - 1);
    *size_out = FLASH_PAGE_SIZE;
    return int(page);
}

void supervisor_flash_init_vfs(fs_user_mount_t *volume) {
    volume->base.type = &gk_type_vfs_fat;
    volume->blockdev.flags |= GK_BLOCKDEV_FLAG_NATIVE | GK_BLOCKDEV_FLAG_HAVE_IOCTL;
    volume->blockdev.block_size = BLOCK_SIZE;
    gk_vfs_blockdev_init_native(&volume->blockdev, volume, flash_read_blocks, flash_write_blocks, flash_ioctl);
    volume->fatfs.drv = volume;
    volume->fatfs.part = 1;
}
