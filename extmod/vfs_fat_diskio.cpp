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
#include "shared-bindings/rtc/RTC.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/shared/filesystem.h"

namespace {

fs_user_mount_t *volume_of(void *drv) { return static_cast<fs_user_mount_t *>(drv); }

}  // namespace

uint32_t gk_vfs_fat_timestamp(timeutils_struct_time_t tm) {
    if (tm.tm_year < 1980) {
        tm = {1980, 1, 1, 0, 0, 0, 0, 0};
    } else if (tm.tm_year > 2107) {
        tm = {2107, 12, 31, 23, 59, 58, 0, 0};
    }
    return uint32_t(tm.tm_year - 1980) << 25 | uint32_t(tm.tm_mon) << 21 | uint32_t(tm.tm_mday) << 16 |
           uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec) / 2;
}

bool gk_vfs_fat_writable(const fs_user_mount_t *volume) {
    return filesystem_is_writable_by_python(volume) && volume->blockdev.writeblocks[0] != GK_OBJ_NULL;
}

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
        if (!gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &answer) || answer < 0) {
            return RES_ERROR;  // a device that cannot say its size is not used
        }
        *static_cast<uint32_t *>(buffer) = uint32_t(answer);
        return RES_OK;
    case GET_SECTOR_SIZE:
        if (!gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &answer)) {
            answer = 512;
        }
        *static_cast<uint16_t *>(buffer) = uint16_t(answer);
        // Only 512-byte blocks are taken (the FAT module refuses the others):
        // every transfer shows the device count x block_size bytes of a
        // buffer that holds 512 per block.
        if (answer == FF_SECTOR_SIZE) {
            volume->blockdev.block_size = size_t(answer);
        }
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t *>(buffer) = 1;
        return RES_OK;
    case IOCTL_INIT: {
        bool handled = gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_INIT, 0, &answer);
        DSTATUS status = 0;
        if (handled && answer != 0) {
            status = STA_NOINIT;
        } else if (!gk_vfs_fat_writable(volume)) {
            status = STA_PROTECT;
        }
        *static_cast<DSTATUS *>(buffer) = status;
        return RES_OK;
    }
    case IOCTL_STATUS:
        *static_cast<DSTATUS *>(buffer) = gk_vfs_fat_writable(volume) ? 0 : STA_PROTECT;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// The real-time clock's time (2000-01-01 00:00:00 plus the time since
// power-up until a script sets the clock). The clock never reads before
// 2000, but it can run past FAT's last year.
uint32_t get_fattime() {
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return gk_vfs_fat_timestamp(tm);
}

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
