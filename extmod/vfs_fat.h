// A mounted FAT volume (also the VfsFat object): its block device and the FAT
// module's volume record, whose drive pointer points back here, so the disk
// glue (disk_read/disk_write/disk_ioctl) finds the device from the volume.
//
// The operations below take a path within the volume (as the virtual file
// system hands it on) and raise OSError with the FAT result's errno; each one
// that changes the volume first raises EROFS when Python may not write it
// (gk_vfs_fat_writable), before the FAT module is asked.
#pragma once

#include <cstdint>

#include "extmod/vfs.h"
#include "lib/fat/fat.h"
#include "shared/timeutils/timeutils.h"

struct fs_user_mount_t {
    gk_obj_base_t base;
    gk_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

extern const gk_obj_type_t gk_type_vfs_fat;

// FAT's date and time fields (date << 16 | time) of a time: FAT counts years
// 1980..2107 only, so an earlier time is stamped with its first second and a
// later one with its last, never wrapped into the range.
uint32_t gk_vfs_fat_timestamp(timeutils_struct_time_t tm);

// errno for a FAT result (0 for FR_OK).
int fresult_to_errno(FRESULT result);
// Raises the OSError of a failed FAT result.
void gk_vfs_fat_check(FRESULT result);
// Whether Python may write the volume now: the flags allow it and the
// device can write at all.
bool gk_vfs_fat_writable(const fs_user_mount_t *volume);
// EROFS unless Python may write the volume.
void gk_vfs_fat_check_writable(const fs_user_mount_t *volume);

// What mounting asks of the volume: Python may write it unless `readonly`
// (the USB host may then); a device without a FAT volume is formatted when
// `mkfs`, and is otherwise refused (ENODEV).
void gk_vfs_fat_mount(fs_user_mount_t *volume, bool readonly, bool mkfs);

void gk_vfs_fat_mkdir(fs_user_mount_t *volume, const char *path);
// Removes a file (`directory` false) or an empty directory (true): EISDIR for
// a directory given as a file, ENOTDIR for the reverse.
void gk_vfs_fat_remove(fs_user_mount_t *volume, const char *path, bool directory);
// An existing target file is replaced.
void gk_vfs_fat_rename(fs_user_mount_t *volume, const char *from, const char *to);
// The 10-tuple os.stat gives: mode (0x4000 directory, 0x8000 file), size and
// the entry's date as seconds since 1970 thrice; the root ("" or "/") is a
// directory dated 2000-01-01.
gk_obj_t gk_vfs_fat_stat(fs_user_mount_t *volume, const char *path);
// Sets the entry's date to the first of `times` (a tuple of two ints,
// TypeError otherwise), in seconds since 1970.
void gk_vfs_fat_utime(fs_user_mount_t *volume, const char *path, gk_obj_t times);
// A file object for `path` opened with `mode` (a str of "rwxa+bt"); `name` is
// the path as the caller gave it, for the error of a failed open.
gk_obj_t gk_vfs_fat_open(fs_user_mount_t *volume, const char *path, gk_obj_t mode, gk_obj_t name);
