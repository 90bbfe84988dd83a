// The disk interface of the FAT module: what the firmware supplies.
//
// The module never touches a device itself. Every sector it reads or writes
// goes through disk_read/disk_write on the opaque drive pointer stored in the
// volume record (FATFS::drv), and everything else it needs to know about the
// device comes from disk_ioctl. The firmware implements these for its block
// devices (the internal flash, Python block-device objects); tests implement
// them over RAM images. Sectors are always 512 bytes.
//
// The time hook get_fattime stamps created and modified entries, and
// make_volid gives the serial number of a freshly formatted volume.
#pragma once

#include <cstdint>

typedef uint8_t DSTATUS;

enum DRESULT : uint8_t {
    RES_OK = 0,     // done
    RES_ERROR = 1,  // the device failed
    RES_WRPRT = 2,  // the device cannot be written
    RES_NOTRDY = 3, // the device is not ready
    RES_PARERR = 4, // bad parameter (missing drive, unknown command)
};

// Status bits, answered by IOCTL_INIT and IOCTL_STATUS.
constexpr DSTATUS STA_NOINIT = 0x01;  // the device did not initialise
constexpr DSTATUS STA_NODISK = 0x02;  // no medium
constexpr DSTATUS STA_PROTECT = 0x04; // writes are refused (asked again before every change)

// disk_ioctl commands and the type their buffer points to.
constexpr uint8_t CTRL_SYNC = 0;        // no buffer: finish pending writes
constexpr uint8_t GET_SECTOR_COUNT = 1; // uint32_t: sectors on the device
constexpr uint8_t GET_SECTOR_SIZE = 2;  // uint16_t: bytes per sector (only 512 is accepted)
constexpr uint8_t GET_BLOCK_SIZE = 3;   // uint32_t: erase block in sectors
constexpr uint8_t CTRL_TRIM = 4;        // uint32_t[2]: first and last sector no longer used
constexpr uint8_t IOCTL_INIT = 5;       // DSTATUS: initialise the device, answer its status
constexpr uint8_t IOCTL_STATUS = 6;     // DSTATUS: current status

DRESULT disk_read(void *drv, uint8_t *buffer, uint32_t sector, unsigned count);
DRESULT disk_write(void *drv, const uint8_t *buffer, uint32_t sector, unsigned count);
DRESULT disk_ioctl(void *drv, uint8_t command, void *buffer);

// (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2
uint32_t get_fattime();
// Serial number for a new volume.
uint32_t make_volid();
