// The internal drive: creating it on first start, mounting it at "/",
// flushing it, and the flags that decide whether Python or the USB host may
// write it. Also whole-file access to the drive below the virtual file system
// (for /boot_out.txt, which is checked before any interpreter exists).
#pragma once

#include <cstddef>
#include <cstdint>

#include "extmod/vfs_fat.h"

// Mounts the internal drive, creating it when allowed (see filesystem.cpp for
// when a drive that does not mount is formatted). False leaves it not present.
bool filesystem_init(bool create_allowed, bool force_create);
void filesystem_flush();
bool filesystem_present();
// The internal volume, or null when it is not present.
fs_user_mount_t *filesystem_korvane();

// The volume that holds `path` (made absolute and plain first, see
// gk_vfs_absolute_path) and the absolute path within it ("/" for the
// volume's root), or null when no volume holds it.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

void filesystem_set_writable_by_usb(fs_user_mount_t *volume, bool usb_writable);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *volume, bool concurrent_write_protected);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protected);
void filesystem_set_ignore_write_protection(fs_user_mount_t *volume, bool ignore_write_protection);
bool filesystem_is_writable_by_python(const fs_user_mount_t *volume);
bool filesystem_is_writable_by_usb(const fs_user_mount_t *volume);
// False when already locked; otherwise takes the lock.
bool blockdev_lock(fs_user_mount_t *volume);
void blockdev_unlock(fs_user_mount_t *volume);

// Whether any filesystem is mounted (the internal drive counts once present).
bool kr_vfs_mount_table_empty();
// Closes the files left open (those on the mounts Python made need the
// interpreter for their devices, and no volume's list of open files may
// point into a heap that is about to go), and drops the mounts (their records live in the
// interpreter heap, which goes at the end of the run): the internal drive
// alone is mounted again, and holds the current directory.
void kr_vfs_unmount_heap_mounts();

// Whole files on the internal drive through the FAT module. Read gives the
// byte count read into `buffer` (at most `size`), or -1 when the file cannot
// be opened or read. Write replaces the file's content; errors are ignored.
int kr_fat_read_file(const char *path, char *buffer, size_t size);
void kr_fat_write_file(const char *path, const char *data, size_t length);
