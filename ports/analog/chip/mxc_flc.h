// Flash controller and instruction caches of the vendor peripheral library
// stand-in.
//
// The chip's 3 MiB of internal flash is mapped from MXC_FLASH_MEM_BASE and
// erased in pages of 16 KiB. Erasing sets every byte of a page to 0xFF;
// programming can only clear bits, so a page must be erased before a 1 bit can
// come back. Every call returns E_NO_ERROR (0) or a negative error number.
//
// The controller's lock field (top four bits of `ctrl`): the library writes
// MXC_V_FLC_CTRL_UNLOCK_CODE there for the length of each operation and clears
// it afterwards; firmware that gives up on the flash writes
// MXC_V_FLC_CTRL_LOCKED, after which every erase and program is refused until
// the next reset.
#pragma once

#include <cstdint>

constexpr uint32_t MXC_FLASH_MEM_BASE = 0x10000000;
constexpr uint32_t MXC_FLASH_MEM_SIZE = 0x300000;
constexpr uint32_t MXC_FLASH_PAGE_SIZE = 0x4000;

struct mxc_flc_regs_t {
    volatile uint32_t ctrl;
};
extern mxc_flc_regs_t chip_flc0;
#define MXC_FLC0 (&chip_flc0)
constexpr uint32_t MXC_F_FLC_CTRL_UNLOCK_POS = 28;
constexpr uint32_t MXC_F_FLC_CTRL_UNLOCK = 0xFu << MXC_F_FLC_CTRL_UNLOCK_POS;
constexpr uint32_t MXC_V_FLC_CTRL_UNLOCK_CODE = 0x2;
constexpr uint32_t MXC_V_FLC_CTRL_LOCKED = 0xF;

// Copies `length` bytes from flash `address` into `buffer`.
int MXC_FLC_Read(uint32_t address, void *buffer, uint32_t length);
// Erases the page that starts at `address` (page-aligned).
int MXC_FLC_PageErase(uint32_t address);
// Programs `length` bytes (a multiple of 4, 4-aligned) from `buffer`.
int MXC_FLC_Write(uint32_t address, uint32_t length, const uint32_t *buffer);

struct mxc_icc_regs_t {
    volatile uint32_t ctrl;
};
extern mxc_icc_regs_t chip_icc0, chip_icc1;
#define MXC_ICC0 (&chip_icc0)
#define MXC_ICC1 (&chip_icc1)
void MXC_ICC_Enable(mxc_icc_regs_t *icc);
void MXC_ICC_Disable(mxc_icc_regs_t *icc);
// Drops every cached line, so code reads see what flash now holds.
void MXC_ICC_Flush(mxc_icc_regs_t *icc);

// Critical sections the library brackets flash operations with (supplied by
// the firmware, not the library).
void MXC_SYS_Crit_Enter();
void MXC_SYS_Crit_Exit();
