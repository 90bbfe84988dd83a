// The storage module's work (see __init__.h).
//
// Mount records made here live in the interpreter heap, the record and its
// path in one block, at the head of the mount table; the run loop drops them
// at the end of the run. The internal drive's record is static and is found
// like any other.
//
// Remount moves write permission between Python and the USB host. It takes
// the volume's block-device lock, which the mass-storage side holds from the
// host's first write-permission query until it ejects the drive or the bus
// resets, so it fails while the host has the drive. Whoever gets the volume
// next must not trust what the FAT module remembers of its free space, so
// the volume forgets it.
#include "shared-module/storage/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_functions.h"
#include "supervisor/shared/usb/usb_msc_storage.h"

namespace {

// The record whose path is exactly `absolute`, with the link that points to it.
gk_vfs_mount_t **find_path(const char *absolute) {
    size_t length = strlen(absolute);
    for (gk_vfs_mount_t **at = &GK_STATE_VM(vfs_mount_table); *at; at = &(*at)->next) {
        if ((*at)->len == length && memcmp((*at)->str, absolute, length) == 0) {
            return at;
        }
    }
    return nullptr;
}

gk_vfs_mount_t **find_object(gk_obj_t filesystem) {
    for (gk_vfs_mount_t **at = &GK_STATE_VM(vfs_mount_table); *at; at = &(*at)->next) {
        if ((*at)->obj == filesystem) {
            return at;
        }
    }
    return nullptr;
}

void unlink(gk_vfs_mount_t **at) {
    gk_vfs_mount_t *mount = *at;
    *at = mount->next;
    if (GK_STATE_VM(vfs_cur) == mount) {
        GK_STATE_VM(vfs_cur) = nullptr;
    }
}

// Whether `absolute` names a directory: a volume's root, or a directory entry.
bool is_directory(const char *absolute) {
    const char *inner = nullptr;
    fs_user_mount_t *volume = filesystem_for_path(absolute, &inner);
    if (volume == nullptr || volume->fatfs.fs_type == 0) {
        return false;
    }
    if (strcmp(inner, "/") == 0) {
        return true;
    }
    FILINFO info;
    return f_stat(&volume->fatfs, inner, &info) == FR_OK && (info.fattrib & AM_DIR);
}

bool root_is_mounted() {
    for (gk_vfs_mount_t *mount = GK_STATE_VM(vfs_mount_table); mount; mount = mount->next) {
        if (mount->len == 1) {
            return true;
        }
    }
    return false;
}

}  // namespace

void common_hal_storage_mount(gk_obj_t filesystem, const char *mount_path, bool readonly) {
    const char *absolute = gk_vfs_absolute_path(mount_path);
    size_t length = strlen(absolute);
    bool is_root = length == 1;
    if (!is_root && !is_directory(absolute)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Mount point directory missing"));
    }
    const char *inner = nullptr;
    gk_vfs_mount_t *covering = gk_vfs_lookup_path(absolute, &inner);
    bool covered_by_other = covering != GK_VFS_ROOT && covering != GK_VFS_NONE && covering->len != 1;
    if ((is_root && root_is_mounted()) || covered_by_other) {
        gk_raise_OSError(GK_EPERM);
    }
    fs_user_mount_t *volume = gk_obj_cast<fs_user_mount_t>(filesystem);
    gk_vfs_fat_mount(volume, readonly, false);
    filesystem_set_writable_by_usb(volume, readonly);
    filesystem_set_concurrent_write_protection(volume, true);

    // The record and its path in one block, so the path lives as long as it.
    auto *mount = static_cast<gk_vfs_mount_t *>(m_malloc(sizeof(gk_vfs_mount_t) + length + 1));
    char *text = reinterpret_cast<char *>(mount + 1);
    memcpy(text, absolute, length + 1);
    mount->str = text;
    mount->len = length;
    mount->obj = filesystem;
    mount->next = GK_STATE_VM(vfs_mount_table);
    GK_STATE_VM(vfs_mount_table) = mount;
}

void common_hal_storage_umount_object(gk_obj_t filesystem) {
    gk_vfs_mount_t **at = find_object(filesystem);
    if (at == nullptr) {
        gk_raise_OSError(GK_EINVAL);
    }
    unlink(at);
}

void common_hal_storage_umount_path(const char *mount_path) {
    gk_vfs_mount_t **at = find_path(gk_vfs_absolute_path(mount_path));
    if (at == nullptr) {
        gk_raise_OSError(GK_EINVAL);
    }
    unlink(at);
}

gk_obj_t common_hal_storage_getmount(const char *mount_path) {
    gk_vfs_mount_t **at = find_path(gk_vfs_absolute_path(mount_path));
    if (at == nullptr) {
        gk_raise_OSError(GK_EINVAL);
    }
    return (*at)->obj;
}

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    const char *inner = nullptr;
    fs_user_mount_t *volume = filesystem_for_path(mount_path, &inner);
    if (volume == nullptr || strcmp(inner, "/") != 0) {
        gk_raise_OSError(GK_EINVAL);
    }
    if (!blockdev_lock(volume)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Cannot remount path when visible via USB."));
    }
    filesystem_set_writable_by_usb(volume, readonly);
    filesystem_set_concurrent_write_protection(volume, !disable_concurrent_write_protection);
    f_forget(&volume->fatfs);
    blockdev_unlock(volume);
    usb_msc_remount(volume);
}

void common_hal_storage_erase_filesystem() {
    usb_disconnect();
    gk_hal_delay_ms(1000);
    filesystem_init(false, true);
    safe_mode_on_next_reset(SAFE_MODE_NONE);
    reset_cpu();
}

bool common_hal_storage_set_usb_drive(bool enabled) {
    if (!common_hal_storage_usb_enable(enabled)) {
        return false;
    }
    filesystem_set_internal_writable_by_usb(enabled);
    return true;
}
