// The internal drive's block device: the last 128 KiB of the chip's flash.
//
// Port level: flash blocks 0..255 of 512 bytes, block b at
// INTERNAL_FLASH_FILESYSTEM_START + 512 b, i.e. pages 184..191. Device level
// (what the FAT module and USB mass storage see): 257 blocks, block 0 a
// master boot record made up on every read (one partition of type 0x06 from
// block 1 over 256 blocks), blocks 1..256 the flash blocks 0..255.
//
// A write rewrites whole 16 KiB pages, and a power cut while a page is erased
// or programmed must not take the page's other 31 blocks with it. So a page
// is first copied whole to a spare page with a commit record in a journal
// page, and only then rewritten in place; after a cut, the next start of the
// device finishes an interrupted rewrite from the spare (see
// internal_flash.cpp). Data is in flash when a write returns: there is no
// write-back cache beyond the one page buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct fs_user_mount_t;

constexpr uint32_t FLASH_SIZE = 0x300000;
constexpr uint32_t FLASH_PAGE_SIZE = 0x4000;
constexpr uint32_t INTERNAL_FLASH_FILESYSTEM_SIZE = 128 * 1024;
constexpr uint32_t INTERNAL_FLASH_FILESYSTEM_START = 0x10000000 + FLASH_SIZE - INTERNAL_FLASH_FILESYSTEM_SIZE;
static_assert(INTERNAL_FLASH_FILESYSTEM_START == 0x102E0000);
// The two pages below the drive: the spare copy of the page being rewritten
// and the journal of rewrites.
constexpr uint32_t INTERNAL_FLASH_SPARE_PAGE = INTERNAL_FLASH_FILESYSTEM_START - FLASH_PAGE_SIZE;
constexpr uint32_t INTERNAL_FLASH_JOURNAL_PAGE = INTERNAL_FLASH_SPARE_PAGE - FLASH_PAGE_SIZE;

uint32_t supervisor_flash_get_block_size();   // 512
uint32_t supervisor_flash_get_block_count();  // 256

// 0 on success; 1 when the blocks do not all lie below block 256; 2 when the
// address falls outside the flash.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
// 0 when every block was written, 1 when the end of the region stopped it.
// A flash failure does not return: the board resets into safe mode.
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Flush both instruction caches and release the tick taken by writing.
void supervisor_flash_flush();
void supervisor_flash_release_cache();
// Finishes a page rewrite that a power cut interrupted (once per start).
void supervisor_flash_init();

// Device level (block 0 is the boot record).
int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t count);
bool flash_ioctl(void *self, size_t command, size_t argument, int32_t *out);
// Index of the page holding `address` (start and size out), or -1.
int flash_get_sector_info(uint32_t address, uint32_t *start, uint32_t *size);

// Makes `volume` the internal drive's record: native device, 512-byte blocks,
// partition 1, FAT drive pointer = the record.
void supervisor_flash_init_vfs(fs_user_mount_t *volume);
