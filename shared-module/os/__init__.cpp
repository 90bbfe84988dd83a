// The os module's file system on the board: the mount table of the virtual
// file system, each mount a FAT volume, and the settings file on the drive.
//
// Paths resolve through the mount table (gk_vfs_lookup_path): a relative one
// stays in the mount of the current directory, whose directory within the
// volume is the FAT module's own. Changes to a volume are refused with EROFS
// while Python may not write it (the USB host holds it), before the FAT
// module is asked.
#include "shared-module/os/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/gkstate.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/translate/translate.h"

namespace {

void check(FRESULT result) {
    if (result != FR_OK) {
        gk_raise_OSError(fresult_to_errno(result));
    }
}

// The mount's volume, which must be mounted (ENODEV otherwise).
fs_user_mount_t *volume_of(gk_vfs_mount_t *mount) {
    auto *volume = reinterpret_cast<fs_user_mount_t *>(mount->obj);
    if (volume == nullptr || volume->fatfs.fs_type == 0) {
        gk_raise_OSError(GK_ENODEV);
    }
    return volume;
}

fs_user_mount_t *writable_volume_of(gk_vfs_mount_t *mount) {
    fs_user_mount_t *volume = volume_of(mount);
    if (!filesystem_is_writable_by_python(volume)) {
        gk_raise_OSError(GK_EROFS);
    }
    return volume;
}

os_path_t drive_resolve(const char *path) {
    const char *inner = nullptr;
    gk_vfs_mount_t *mount = gk_vfs_lookup_path(path, &inner);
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

// The FAT module's current directory of the current mount's volume, below
// the mount's path.
gk_obj_t drive_getcwd() {
    gk_vfs_mount_t *mount = GK_STATE_VM(vfs_cur);
    if (mount == nullptr) {
        return GK_OBJ_NEW_QSTR(GK_QSTR__slash_);
    }
    char buffer[97];
    check(f_getcwd(&volume_of(mount)->fatfs, buffer, sizeof buffer));
    vstr_t text;
    vstr_init(&text, mount->len + strlen(buffer));
    if (mount->len > 1) {
        vstr_add_strn(&text, mount->str, mount->len);
    }
    if (mount->len <= 1 || strcmp(buffer, "/") != 0) {
        vstr_add_str(&text, buffer);
    }
    return gk_obj_new_str_from_vstr(&text);
}

// Only a change the volume accepts moves the current directory, so a failed
// one leaves both the mount and the directory within it as they were.
void drive_chdir(const char *path) {
    os_path_t where = drive_resolve(path);
    if (where.kind == os_path_t::NONE) {
        gk_raise_OSError(GK_ENODEV);
    }
    gk_vfs_mount_t *mount = where.kind == os_path_t::ROOT ? drive_root_mount() : where.mount;
    if (mount == nullptr) {
        GK_STATE_VM(vfs_cur) = nullptr;  // nothing mounted: the root is all there is
        return;
    }
    const char *inner = where.kind == os_path_t::ROOT ? "/" : where.inner;
    size_t length = strlen(inner);
    while (length > 1 && inner[length - 1] == '/') {
        --length;
    }
    char *directory = m_new(char, length + 1);
    memcpy(directory, inner, length);
    directory[length] = 0;
    check(f_chdir(&volume_of(mount)->fatfs, directory));
    m_del(char, directory, length + 1);
    GK_STATE_VM(vfs_cur) = mount;
}

gk_obj_t drive_listdir(gk_vfs_mount_t *mount, const char *inner) {
    fs_user_mount_t *volume = volume_of(mount);
    gk_obj_t names = gk_obj_new_list(0, nullptr);
    DIR dir;
    check(f_opendir(&volume->fatfs, &dir, inner));
    FILINFO info;
    for (;;) {
        FRESULT result = f_readdir(&dir, &info);
        if (result != FR_OK) {
            f_closedir(&dir);
            check(result);
        }
        if (info.fname[0] == 0) {
            break;
        }
        // Appending can raise MemoryError; the directory record holds no
        // resource beyond this frame, so leaving it open then is harmless.
        gk_obj_list_append(names, gk_obj_new_str(info.fname, strlen(info.fname)));
        background_callback_run_all();
    }
    f_closedir(&dir);
    return names;
}

void drive_mkdir(gk_vfs_mount_t *mount, const char *inner) { check(f_mkdir(&writable_volume_of(mount)->fatfs, inner)); }

void drive_remove(gk_vfs_mount_t *mount, const char *inner, bool directory) {
    fs_user_mount_t *volume = writable_volume_of(mount);
    FILINFO info;
    check(f_stat(&volume->fatfs, inner, &info));
    bool is_directory = (info.fattrib & AM_DIR) != 0;
    if (is_directory != directory) {
        gk_raise_OSError(is_directory ? GK_EISDIR : GK_ENOTDIR);
    }
    check(f_unlink(&volume->fatfs, inner));
}

// An existing target file is replaced.
void drive_rename(gk_vfs_mount_t *mount, const char *from, const char *to) {
    fs_user_mount_t *volume = writable_volume_of(mount);
    FRESULT result = f_rename(&volume->fatfs, from, to);
    if (result == FR_EXIST) {
        drive_remove(mount, to, false);
        result = f_rename(&volume->fatfs, from, to);
    }
    check(result);
}

// Seconds since 1970 of a FAT date and time (local time taken as UTC); a
// month or day of 0, or a month past 12, counts as 1.
uint64_t fat_time_to_seconds(WORD date, WORD time) {
    uint32_t month = (date >> 5) & 15;
    uint32_t day = date & 31;
    if (month < 1 || month > 12) {
        month = 1;
    }
    if (day < 1) {
        day = 1;
    }
    return timeutils_seconds_since_1970(1980 + (date >> 9), month, day, time >> 11, (time >> 5) & 63,
                                        (time & 31) * 2);
}

gk_obj_t drive_stat(gk_vfs_mount_t *mount, const char *inner) {
    fs_user_mount_t *volume = volume_of(mount);
    gk_obj_t items[10];
    for (gk_obj_t &item : items) {
        item = GK_OBJ_NEW_SMALL_INT(0);
    }
    if (inner[0] == 0 || strcmp(inner, "/") == 0) {
        items[0] = GK_OBJ_NEW_SMALL_INT(0x4000);  // a volume's root has no entry of its own
        return gk_obj_new_tuple(10, items);
    }
    FILINFO info;
    check(f_stat(&volume->fatfs, inner, &info));
    items[0] = GK_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000);
    items[6] = gk_obj_new_int_from_uint(info.fsize);
    items[7] = items[8] = items[9] = gk_obj_new_int_from_uint64(fat_time_to_seconds(info.fdate, info.ftime));
    return gk_obj_new_tuple(10, items);
}

// Block and fragment size are the cluster, the blocks the clusters of the
// volume; there are no file counts, and names have up to 255 characters.
gk_obj_t drive_statvfs(gk_vfs_mount_t *mount) {
    fs_user_mount_t *volume = volume_of(mount);
    DWORD free_clusters = 0;
    check(f_getfree(&volume->fatfs, &free_clusters));
    gk_obj_t cluster = gk_obj_new_int_from_uint(gk_uint_t(volume->fatfs.csize) * FF_SECTOR_SIZE);
    gk_obj_t free_blocks = gk_obj_new_int_from_uint(free_clusters);
    gk_obj_t zero = GK_OBJ_NEW_SMALL_INT(0);
    gk_obj_t items[10] = {
        cluster, cluster, gk_obj_new_int_from_uint(volume->fatfs.n_fatent - 2), free_blocks, free_blocks,
        zero, zero, zero, zero, GK_OBJ_NEW_SMALL_INT(255),
    };
    return gk_obj_new_tuple(10, items);
}

// FAT stamps times from 1980-01-01 00:00:00 to 2107-12-31 23:59:58, in
// steps of two seconds: a time outside them is stamped with the nearer end
// instead of wrapping into the range.
uint32_t fat_stamp(gk_obj_t seconds_in) {
    constexpr uint64_t FIRST = 315532800;   // 1980-01-01 00:00:00
    constexpr uint64_t LAST = 4354819198;   // 2107-12-31 23:59:58
    int64_t seconds;
    if (!gk_obj_int_get_int64_maybe(seconds_in, &seconds)) {
        seconds = gk_obj_int_sign(seconds_in) < 0 ? INT64_MIN : INT64_MAX;
    }
    uint64_t clamped = seconds < int64_t(FIRST) ? FIRST : uint64_t(seconds) > LAST ? LAST : uint64_t(seconds);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(clamped, &tm);
    return uint32_t(tm.tm_year - 1980) << 25 | uint32_t(tm.tm_mon) << 21 | uint32_t(tm.tm_mday) << 16 |
           uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec) / 2;
}

// `times` is (access, modification), two ints of seconds since 1970; the
// entry keeps the first, as FAT has one time per entry.
void drive_utime(gk_vfs_mount_t *mount, const char *inner, gk_obj_t times) {
    size_t length = 0;
    gk_obj_t *items = nullptr;
    if (gk_obj_is_tuple_compatible(times)) {
        gk_obj_tuple_get(times, &length, &items);
    }
    if (length != 2 || !gk_obj_is_int(items[0]) || !gk_obj_is_int(items[1])) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be a tuple of two ints"), GK_QSTR_times);
    }
    fs_user_mount_t *volume = writable_volume_of(mount);
    uint32_t stamp = fat_stamp(items[0]);
    FILINFO info = {};
    info.fdate = WORD(stamp >> 16);
    info.ftime = WORD(stamp);
    check(f_utime(&volume->fatfs, inner, &info));
}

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
        drive_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}
