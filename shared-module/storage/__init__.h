// The storage module's work: mounting VfsFat volumes into the virtual file
// system, who may write the internal drive (Python or the USB host), whether
// the host is offered the drive at all, and erasing it.
#pragma once

#include "py/obj.h"

// `filesystem` (a VfsFat) mounted at `mount_path`, writable by Python unless
// `readonly` (and then by the USB host). RuntimeError "Mount point directory
// missing" when the path is not a directory; OSError EPERM when it lies in
// another volume's mount or a root is mounted already.
void common_hal_storage_mount(gk_obj_t filesystem, const char *mount_path, bool readonly);
// OSError EINVAL when nothing is mounted there (or the object is not mounted).
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(gk_obj_t filesystem);
// The filesystem mounted exactly at `mount_path` (OSError EINVAL when none).
gk_obj_t common_hal_storage_getmount(const char *mount_path);
// Gives the volume mounted at `mount_path` to Python (`readonly` false) or to
// the USB host, and lets both write when `disable_concurrent_write_protection`.
// RuntimeError while the host holds the drive; OSError EINVAL for a path that
// is not a mount point.
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
// Formats the internal drive anew and resets the board.
[[noreturn]] void common_hal_storage_erase_filesystem();
// The USB drive at the next enumeration (and the internal drive writable by
// the host when it is offered); false once USB is connected.
bool common_hal_storage_set_usb_drive(bool enabled);
