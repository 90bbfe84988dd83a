// A mounted FAT volume (also the VfsFat object): its block device and the FAT
// module's volume record, whose drive pointer points back here, so the disk
// glue (disk_read/disk_write/disk_ioctl) finds the device from the volume.
#pragma once

#include <cstdint>

#include "extmod/vfs.h"
#include "lib/fat/fat.h"

struct fs_user_mount_t {
    gk_obj_base_t base;
    gk_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

// errno for a FAT result (0 for FR_OK).
int fresult_to_errno(FRESULT result);
