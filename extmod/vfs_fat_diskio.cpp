// The FAT module's disk interface over a volume's block device, its clock
// and volume serial hooks, and the FAT-result-to-errno table.
//
// The FAT module's drive pointer is the fs_user_mount_t itself. Write
// protection is asked of the volume's flags on every IOCTL_STATUS, so the FAT
// module refuses changes from Python while the USB host holds the volume, and
// a remount takes effect at once.

#include "extmod/vfs_fat.h"
#include "py/moderrno.h"
#include "ports/analog/chip/mxc_trng.h"
#include "ports/analog/chip/mxc_device.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"

namespace {

fs_user_mount_t *volume_of(void *drv) { return static_cast<fs_user_mount_t *>(drv); }

// Seconds since 2000-01-01 to a FAT timestamp (valid through 2107).
uint32_t fat_time_from_2000(uint32_t seconds) {
    uint32_t days = seconds / 86400, rest = seconds % 86400;
    // Civil date from a day count, with 2000-03-01 as day 0 of the era.
    int64_t z = int64_t(days) + 10957 + 719468;  // days since 0000-03-01
    int64_t era = z / 146097;
    uint32_t doe = uint32_t(z - era * 146097);
    uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    uint32_t month_from_march = (5 * doy + 2) / 153;
    uint32_t day = doy - (153 * month_from_march + 2) / 5 + 1;
    uint32_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    uint32_t year = uint32_t(int64_t(yoe) + era * 400) + (month <= 2);
    uint32_t hour = rest / 3600, minute = rest / 60 % 60, second = rest % 60;
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

}  // namespace

DRESULT disk_read(void *drv, uint8_t *buffer, uint32_t sector, unsigned count) {
    fs_user_mount_t *volume = volume_of(drv);
    if (!volume) {
        return RES_PARERR;
    }
    return gk_vfs_blockdev_read(&volume->blockdev, sector, count, buffer) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const uint8_t *buffer, uint32_t sector, unsigned count) {
    fs_user_mount_t *volume = volume_of(drv);
    if (!volume) {
        return RES_PARERR;
    }
    int result = gk_vfs_blockdev_write(&volume->blockdev, sector, count, buffer);
    return result == 0 ? RES_OK : result == -GK_EROFS ? RES_WRPRT : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, uint8_t command, void *buffer) {
    fs_user_mount_t *volume = volume_of(drv);
    if (!volume) {
        return RES_PARERR;
    }
    int32_t answer = 0;
    switch (command) {
    case CTRL_SYNC:
        gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_SYNC, 0, &answer);
        return RES_OK;
    case GET_SECTOR_COUNT:
        gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &answer);
        *static_cast<uint32_t *>(buffer) = uint32_t(answer);
        return RES_OK;
    case GET_SECTOR_SIZE:
        if (!gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &answer)) {
            answer = 512;
        }
        *static_cast<uint16_t *>(buffer) = uint16_t(answer);
        volume->blockdev.block_size = size_t(answer);
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t *>(buffer) = 1;
        return RES_OK;
    case IOCTL_INIT: {
        bool handled = gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_INIT, 0, &answer);
        DSTATUS status = 0;
        if (handled && answer != 0) {
            status = STA_NOINIT;
        } else if (!filesystem_is_writable_by_python(volume)) {
            status = STA_PROTECT;
        }
        *static_cast<DSTATUS *>(buffer) = status;
        return RES_OK;
    }
    case IOCTL_STATUS:
        *static_cast<DSTATUS *>(buffer) = filesystem_is_writable_by_python(volume) ? 0 : STA_PROTECT;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// FIXME: add the real-time clock's offset once the rtc module keeps one; the
// raw count alone starts at 2000-01-01 00:00:00 on every power-up.
uint32_t get_fattime() { return fat_time_from_2000(uint32_t(port_get_raw_ticks(nullptr) / 1024)); }

uint32_t make_volid() {
    uint8_t bytes[4];
    if (MXC_TRNG_Random(bytes, sizeof bytes) != E_NO_ERROR) {
        uint8_t usn[MXC_SYS_USN_LEN];
        MXC_SYS_GetUSN(usn, nullptr);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = usn[i];
        }
    }
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

int fresult_to_errno(FRESULT result) {
    switch (result) {
    case FR_OK: return 0;
    case FR_DISK_ERR: case FR_INT_ERR: case FR_MKFS_ABORTED: case FR_TIMEOUT: case FR_LOCKED: return GK_EIO;
    case FR_NOT_READY: return GK_EBUSY;
    case FR_NO_FILE: case FR_NO_PATH: return GK_ENOENT;
    case FR_INVALID_NAME: case FR_INVALID_OBJECT: case FR_INVALID_PARAMETER: return GK_EINVAL;
    case FR_DENIED: return GK_EACCES;
    case FR_EXIST: return GK_EEXIST;
    case FR_WRITE_PROTECTED: return GK_EROFS;
    case FR_INVALID_DRIVE: case FR_NOT_ENABLED: case FR_NO_FILESYSTEM: return GK_ENODEV;
    case FR_NOT_ENOUGH_CORE: return GK_ENOMEM;
    case FR_TOO_MANY_OPEN_FILES: return GK_EMFILE;
    }
    return GK_EIO;
}
