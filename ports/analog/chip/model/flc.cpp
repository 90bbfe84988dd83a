// Flash controller model: a NOR flash of MXC_FLASH_MEM_SIZE bytes in pages of
// MXC_FLASH_PAGE_SIZE, held in a shared mapping (see flc_model.h).
//
// Semantics the firmware must live with, as on the chip: erase works on whole
// aligned pages and sets them to 0xFF; program works on aligned words and can
// only clear bits, so programming a 1 where the flash holds a 0 is refused
// (E_BAD_STATE) before anything is written, which catches a missing erase.
// Both refuse once firmware has locked the controller for good. The library
// stand-in unlocks around each operation itself, as the vendor's does.
// The instruction caches hold nothing here; only their flushes are counted.
#include "ports/analog/chip/mxc_flc.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/analog/chip/model/flc_model.h"
#include "ports/analog/chip/mxc_device.h"

mxc_flc_regs_t chip_flc0;
mxc_icc_regs_t chip_icc0, chip_icc1;

namespace {

constexpr uint32_t PAGES = MXC_FLASH_MEM_SIZE / MXC_FLASH_PAGE_SIZE;
static_assert(PAGES == 192);

uint8_t *flash = nullptr;
uint32_t fail_countdown[2];
uint64_t cut_budget = 0;  // 0: no cut armed
uint64_t touched = 0;
uint32_t erase_counts[PAGES];
uint32_t icc_flushes = 0;
void (*power_cut_handler)() = nullptr;

bool in_flash(uint32_t address, uint32_t length) {
    return address >= MXC_FLASH_MEM_BASE && length <= MXC_FLASH_MEM_SIZE &&
           address - MXC_FLASH_MEM_BASE <= MXC_FLASH_MEM_SIZE - length;
}

bool take_failure(chip_flash_op op) {
    uint32_t &countdown = fail_countdown[int(op)];
    if (countdown == 0) {
        return false;
    }
    return --countdown == 0;
}

// How many of the next `length` bytes change before the power goes; sets
// `cut` when it goes during (or right at the end of) this operation.
uint32_t bytes_before_cut(uint32_t length, bool &cut) {
    cut = false;
    if (cut_budget == 0) {
        return length;
    }
    if (cut_budget > length) {
        cut_budget -= length;
        return length;
    }
    cut = true;
    return uint32_t(cut_budget);
}

[[noreturn]] void cut_power() {
    cut_budget = 0;
    if (power_cut_handler) {
        power_cut_handler();
    }
    _exit(86);
}

bool hard_locked() { return (chip_flc0.ctrl >> MXC_F_FLC_CTRL_UNLOCK_POS) == MXC_V_FLC_CTRL_LOCKED; }
void unlock() {
    chip_flc0.ctrl = (chip_flc0.ctrl & ~MXC_F_FLC_CTRL_UNLOCK) | (MXC_V_FLC_CTRL_UNLOCK_CODE << MXC_F_FLC_CTRL_UNLOCK_POS);
}
void lock() { chip_flc0.ctrl = chip_flc0.ctrl & ~MXC_F_FLC_CTRL_UNLOCK; }

}  // namespace

bool chip_flash_attach(const char *path) {
    void *memory;
    if (path) {
        int fd = open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            return false;
        }
        struct stat info;
        if (fstat(fd, &info) != 0) {
            close(fd);
            return false;
        }
        if (info.st_size < off_t(MXC_FLASH_MEM_SIZE)) {
            // New or short image: what is missing is erased flash.
            static uint8_t erased[MXC_FLASH_PAGE_SIZE];
            memset(erased, 0xFF, sizeof erased);
            off_t at = info.st_size;
            while (at < off_t(MXC_FLASH_MEM_SIZE)) {
                size_t n = size_t(off_t(MXC_FLASH_MEM_SIZE) - at);
                n = n < sizeof erased ? n : sizeof erased;
                if (pwrite(fd, erased, n, at) != ssize_t(n)) {
                    close(fd);
                    return false;
                }
                at += off_t(n);
            }
        }
        memory = mmap(nullptr, MXC_FLASH_MEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
    } else {
        memory = mmap(nullptr, MXC_FLASH_MEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            memset(memory, 0xFF, MXC_FLASH_MEM_SIZE);
        }
    }
    if (memory == MAP_FAILED) {
        return false;
    }
    if (flash) {
        munmap(flash, MXC_FLASH_MEM_SIZE);
    }
    flash = static_cast<uint8_t *>(memory);
    fail_countdown[0] = fail_countdown[1] = 0;
    cut_budget = 0;
    touched = 0;
    memset(erase_counts, 0, sizeof erase_counts);
    icc_flushes = 0;
    chip_flc0.ctrl = 0;
    return true;
}

uint8_t *chip_flash_memory() { return flash; }
void chip_flash_fail_nth(chip_flash_op op, uint32_t nth) { fail_countdown[int(op)] = nth; }
void chip_flash_power_cut_after(uint64_t bytes) { cut_budget = bytes; }
void chip_flash_set_power_cut_handler(void (*handler)()) { power_cut_handler = handler; }
uint64_t chip_flash_bytes_touched() { return touched; }
uint32_t chip_flash_erase_count(uint32_t page) { return page < PAGES ? erase_counts[page] : 0; }
bool chip_flash_locked() { return hard_locked(); }
uint32_t chip_icc_flush_count() { return icc_flushes; }

int MXC_FLC_Read(uint32_t address, void *buffer, uint32_t length) {
    if (!flash || !buffer || !in_flash(address, length)) {
        return E_BAD_PARAM;
    }
    memcpy(buffer, flash + (address - MXC_FLASH_MEM_BASE), length);
    return E_NO_ERROR;
}

int MXC_FLC_PageErase(uint32_t address) {
    if (hard_locked()) {
        return E_BAD_STATE;
    }
    if (!flash || !in_flash(address, MXC_FLASH_PAGE_SIZE) || (address - MXC_FLASH_MEM_BASE) % MXC_FLASH_PAGE_SIZE) {
        return E_BAD_PARAM;
    }
    if (take_failure(chip_flash_op::erase)) {
        return E_BAD_STATE;
    }
    unlock();
    uint8_t *page = flash + (address - MXC_FLASH_MEM_BASE);
    bool cut;
    uint32_t done = bytes_before_cut(MXC_FLASH_PAGE_SIZE, cut);
    memset(page, 0xFF, done);
    touched += done;
    if (cut) {
        cut_power();
    }
    ++erase_counts[(address - MXC_FLASH_MEM_BASE) / MXC_FLASH_PAGE_SIZE];
    lock();
    return E_NO_ERROR;
}

int MXC_FLC_Write(uint32_t address, uint32_t length, const uint32_t *buffer) {
    if (hard_locked()) {
        return E_BAD_STATE;
    }
    if (!flash || !buffer || !in_flash(address, length) || address % 4 || length % 4) {
        return E_BAD_PARAM;
    }
    uint8_t *target = flash + (address - MXC_FLASH_MEM_BASE);
    const auto *source = reinterpret_cast<const uint8_t *>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        if ((target[i] & source[i]) != source[i]) {
            return E_BAD_STATE;  // a 0 bit cannot become 1 without an erase
        }
    }
    if (take_failure(chip_flash_op::program)) {
        return E_BAD_STATE;
    }
    unlock();
    bool cut;
    uint32_t done = bytes_before_cut(length, cut) & ~3u;  // whole words reach the flash
    memcpy(target, source, done);
    touched += done;
    if (cut) {
        cut_power();
    }
    lock();
    return E_NO_ERROR;
}

void MXC_ICC_Enable(mxc_icc_regs_t *icc) { icc->ctrl = icc->ctrl | 1; }
void MXC_ICC_Disable(mxc_icc_regs_t *icc) { icc->ctrl = icc->ctrl & ~1u; }
void MXC_ICC_Flush(mxc_icc_regs_t *) { ++icc_flushes; }
