// The os module's file system on the board: the virtual file system's mounts,
// each one a filesystem object (VfsFat) whose methods do the work, and the
// settings file on the drive.
//
// A path is made absolute and plain first (gk_vfs_absolute_path: relative to
// the current directory, "." and ".." resolved, never above the root), so
// that ".." can neither climb out of a volume nor reach into another one by
// way of its mount point; then the mount table says which volume holds it.
// The operations call the volume's methods with the path within it, as any
// filesystem object would be called; the current directory is the virtual
// file system's (a mount and the directory within its volume), which only a
// change the volume accepts moves.
#include "shared-module/os/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat_disk.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/settings.h"

namespace {

os_path_t drive_resolve(const char *path) {
    const char *inner = nullptr;
    gk_vfs_mount_t *mount = gk_vfs_lookup_path(gk_vfs_absolute_path(path), &inner);
    if (mount == GK_VFS_NONE) {
        return {os_path_t::NONE, nullptr, nullptr};
    }
    if (mount == GK_VFS_ROOT) {
        return {os_path_t::ROOT, nullptr, nullptr};
    }
    return {os_path_t::MOUNT, mount, inner};
}

gk_vfs_mount_t *drive_root_mount() {
    for (gk_vfs_mount_t *mount = GK_STATE_VM(vfs_mount_table); mount != nullptr; mount = mount->next) {
        if (mount->len == 1) {
            return mount;
        }
    }
    return nullptr;
}

// mount.obj.<method>(path, extra...), the path within the mount as a str.
gk_obj_t call_method(gk_vfs_mount_t *mount, qstr method, const char *inner, size_t n_extra = 0,
                     const gk_obj_t *extra = nullptr) {
    gk_obj_t call[5];
    gk_load_method(mount->obj, method, call);
    call[2] = gk_obj_new_str_from_cstr(inner);
    for (size_t i = 0; i < n_extra; ++i) {
        call[3 + i] = extra[i];
    }
    return gk_call_method_n_kw(1 + n_extra, 0, call);
}

gk_obj_t drive_getcwd() { return gk_vfs_getcwd(); }

void drive_chdir(const char *path) { gk_vfs_chdir(path); }

// The first item of each entry of the volume's ilistdir.
gk_obj_t drive_listdir(gk_vfs_mount_t *mount, const char *inner) {
    gk_obj_t entries = gk_getiter(call_method(mount, GK_QSTR_ilistdir, inner), nullptr);
    gk_obj_t names = gk_obj_new_list(0, nullptr);
    for (gk_obj_t entry; (entry = gk_iternext(entries)) != GK_OBJ_STOP_ITERATION;) {
        size_t length;
        gk_obj_t *items;
        gk_obj_tuple_get(entry, &length, &items);
        gk_obj_list_append(names, items[0]);
        background_callback_run_all();
    }
    return names;
}

void drive_mkdir(gk_vfs_mount_t *mount, const char *inner) { call_method(mount, GK_QSTR_mkdir, inner); }

void drive_remove(gk_vfs_mount_t *mount, const char *inner, bool directory) {
    call_method(mount, directory ? GK_QSTR_rmdir : GK_QSTR_remove, inner);
}

void drive_rename(gk_vfs_mount_t *mount, const char *from, const char *to) {
    gk_obj_t target = gk_obj_new_str_from_cstr(to);
    call_method(mount, GK_QSTR_rename, from, 1, &target);
}

gk_obj_t drive_stat(gk_vfs_mount_t *mount, const char *inner) { return call_method(mount, GK_QSTR_stat, inner); }

gk_obj_t drive_statvfs(gk_vfs_mount_t *mount) { return call_method(mount, GK_QSTR_statvfs, "/"); }

void drive_utime(gk_vfs_mount_t *mount, const char *inner, gk_obj_t times) {
    call_method(mount, GK_QSTR_utime, inner, 1, &times);
}

// The FAT module's sync request to every mounted volume's device.
void drive_sync() {
    for (gk_vfs_mount_t *mount = GK_STATE_VM(vfs_mount_table); mount != nullptr; mount = mount->next) {
        disk_ioctl(reinterpret_cast<fs_user_mount_t *>(mount->obj), CTRL_SYNC, nullptr);
    }
}

bool drive_read_setting(const char *key, size_t key_length, vstr_t *text) {
    return settings_get_raw_vstr(key, key_length, text) == SETTINGS_OK &&
           utf8_check(reinterpret_cast<const uint8_t *>(text->buf), text->len);
}

}  // namespace

extern const os_filesystem_t kr_os_filesystem;
const os_filesystem_t kr_os_filesystem = {
    .resolve = drive_resolve,
    .root_mount = drive_root_mount,
    .getcwd = drive_getcwd,
    .chdir = drive_chdir,
    .listdir = drive_listdir,
    .mkdir = drive_mkdir,
    .remove = drive_remove,
    .rename = drive_rename,
    .stat = drive_stat,
    .statvfs = drive_statvfs,
    .utime = drive_utime,
    .sync = drive_sync,
    .read_setting = drive_read_setting,
};

bool common_hal_os_chdir(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_vfs_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}
