// The VfsFat type: a FAT volume as a Python object, and the operations on
// paths within it that both its methods and the os module use.
//
// The record is fs_user_mount_t (vfs_fat.h); the internal drive's is static,
// any other is made by VfsFat(block_device) in the interpreter heap. Paths
// given to the methods are within the volume: relative ones start at the FAT
// module's current directory of that volume. Who may write the volume is
// asked of its flags before every change (EROFS), so a remount takes effect
// at once; the FAT module asks again through the disk glue.
//
// Properties: `readonly` (Python may not write the volume now) and `label`
// (the volume label; setting it needs write permission).
#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/argcheck.h"
#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/translate/translate.h"

void gk_vfs_fat_check(FRESULT result) {
    if (result != FR_OK) {
        // A Python block device interrupted mid-operation failed it and left
        // the interrupt pending: that, not the failure, is what happened.
        gk_handle_pending(true);
        gk_raise_OSError(fresult_to_errno(result));
    }
}

void gk_vfs_fat_check_writable(const fs_user_mount_t *volume) {
    if (!gk_vfs_fat_writable(volume)) {
        gk_raise_OSError(GK_EROFS);
    }
}

void gk_vfs_fat_mkdir(fs_user_mount_t *volume, const char *path) {
    gk_vfs_fat_check_writable(volume);
    gk_vfs_fat_check(f_mkdir(&volume->fatfs, path));
}

void gk_vfs_fat_remove(fs_user_mount_t *volume, const char *path, bool directory) {
    gk_vfs_fat_check_writable(volume);
    FILINFO info;
    gk_vfs_fat_check(f_stat(&volume->fatfs, path, &info));
    bool is_directory = (info.fattrib & AM_DIR) != 0;
    if (is_directory != directory) {
        gk_raise_OSError(is_directory ? GK_EISDIR : GK_ENOTDIR);
    }
    gk_vfs_fat_check(f_unlink(&volume->fatfs, path));
}

void gk_vfs_fat_rename(fs_user_mount_t *volume, const char *from, const char *to) {
    gk_vfs_fat_check_writable(volume);
    FRESULT result = f_rename(&volume->fatfs, from, to);
    if (result == FR_EXIST) {
        gk_vfs_fat_remove(volume, to, false);
        result = f_rename(&volume->fatfs, from, to);
    }
    gk_vfs_fat_check(result);
}

void gk_vfs_fat_mount(fs_user_mount_t *volume, bool readonly, bool mkfs) {
    filesystem_set_writable_by_usb(volume, readonly);
    if (volume->blockdev.flags & GK_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!mkfs) {
            gk_vfs_fat_check(FR_NO_FILESYSTEM);
        }
        uint8_t work[FF_SECTOR_SIZE];
        gk_vfs_fat_check(f_mkfs(&volume->fatfs, FM_FAT | FM_SFD, 0, work, sizeof work));
        volume->blockdev.flags &= uint16_t(~GK_BLOCKDEV_FLAG_NO_FILESYSTEM);
    }
}

namespace {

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

}  // namespace

gk_obj_t gk_vfs_fat_stat(fs_user_mount_t *volume, const char *path) {
    gk_obj_t items[10];
    for (gk_obj_t &item : items) {
        item = GK_OBJ_NEW_SMALL_INT(0);
    }
    uint64_t seconds = TIMEUTILS_SECONDS_1970_TO_2000;
    if (path[0] == 0 || strcmp(path, "/") == 0) {
        items[0] = GK_OBJ_NEW_SMALL_INT(0x4000);  // the root has no entry of its own
    } else {
        FILINFO info;
        gk_vfs_fat_check(f_stat(&volume->fatfs, path, &info));
        items[0] = GK_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000);
        items[6] = gk_obj_new_int_from_uint(info.fsize);
        seconds = fat_time_to_seconds(info.fdate, info.ftime);
    }
    items[7] = items[8] = items[9] = gk_obj_new_int_from_uint64(seconds);
    return gk_obj_new_tuple(10, items);
}

void gk_vfs_fat_utime(fs_user_mount_t *volume, const char *path, gk_obj_t times) {
    gk_obj_t tuple = gk_obj_is_tuple_compatible(times) ? times : gk_obj_cast_to_native_base(times, &gk_type_tuple);
    size_t length = 0;
    gk_obj_t *items = nullptr;
    if (tuple != GK_OBJ_NULL) {
        gk_obj_tuple_get(tuple, &length, &items);
    }
    if (length != 2 || !gk_obj_is_int(items[0]) || !gk_obj_is_int(items[1])) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be a tuple of two ints"), (qstr)GK_QSTR_times);
    }
    gk_vfs_fat_check_writable(volume);
    // Seconds before 1970 are FAT's first second, beyond the clock's range
    // its last (the timestamp clamps both to FAT's own years).
    int64_t seconds = 0;
    if (!gk_obj_int_get_int64_maybe(items[0], &seconds)) {
        seconds = gk_obj_int_sign(items[0]) < 0 ? 0 : int64_t(TIMEUTILS_SECONDS_MAX);
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(
        seconds < 0 ? 0 : uint64_t(seconds) > TIMEUTILS_SECONDS_MAX ? TIMEUTILS_SECONDS_MAX : uint64_t(seconds), &tm);
    uint32_t stamp = gk_vfs_fat_timestamp(tm);
    FILINFO info = {};
    info.fdate = WORD(stamp >> 16);
    info.ftime = WORD(stamp);
    gk_vfs_fat_check(f_utime(&volume->fatfs, path, &info));
}

namespace {

fs_user_mount_t *as_volume(gk_obj_t self) { return gk_obj_cast<fs_user_mount_t>(self); }

const char *path_of(gk_obj_t path) { return gk_vfs_path_text(path); }

// ---- directory listings ------------------------------------------------------------

// An ilistdir iteration: the open directory, and whether names come back as
// str (or as bytes, for a path given as bytes). The finaliser closes a
// listing that is dropped before its end.
struct ilistdir_it_t {
    gk_obj_base_t base;
    bool is_str;
    bool open;
    DIR dir;
};

extern const gk_obj_type_t type_ilistdir_it;

gk_obj_t ilistdir_close(gk_obj_t self_in) {
    ilistdir_it_t *self = gk_obj_cast<ilistdir_it_t>(self_in);
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(ilistdir_close_obj, ilistdir_close);

gk_obj_t ilistdir_iternext(gk_obj_t self_in) {
    ilistdir_it_t *self = gk_obj_cast<ilistdir_it_t>(self_in);
    if (!self->open) {
        return GK_OBJ_STOP_ITERATION;
    }
    FILINFO info;
    FRESULT result = f_readdir(&self->dir, &info);
    if (result != FR_OK || info.fname[0] == 0) {
        ilistdir_close(self_in);
        gk_vfs_fat_check(result);
        return GK_OBJ_STOP_ITERATION;
    }
    const auto *name = reinterpret_cast<const uint8_t *>(info.fname);
    gk_obj_t items[4] = {
        self->is_str ? gk_obj_new_str(info.fname, strlen(info.fname)) : gk_obj_new_bytes(name, strlen(info.fname)),
        GK_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        GK_OBJ_NEW_SMALL_INT(0),
        gk_obj_new_int_from_uint(info.fsize),
    };
    return gk_obj_new_tuple(4, items);
}

const gk_rom_map_elem_t ilistdir_it_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&ilistdir_close_obj)},
};
GK_DEFINE_CONST_DICT(ilistdir_it_locals_dict, ilistdir_it_locals_dict_table);

GK_DEFINE_CONST_OBJ_TYPE(type_ilistdir_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, ilistdir_iternext,
    locals_dict, &ilistdir_it_locals_dict);

// ---- methods ----------------------------------------------------------------------

gk_obj_t vfs_fat_ilistdir(size_t n_args, const gk_obj_t *args) {
    fs_user_mount_t *self = as_volume(args[0]);
    gk_obj_t path = n_args > 1 ? args[1] : GK_OBJ_NEW_QSTR(GK_QSTR_);
    const char *text = path_of(path);
    ilistdir_it_t *it = gk_obj_malloc_with_finaliser(ilistdir_it_t, &type_ilistdir_it);
    it->is_str = !gk_obj_is_exact_type(path, &gk_type_bytes);
    gk_vfs_fat_check(f_opendir(&self->fatfs, &it->dir, text));
    it->open = true;
    return GK_OBJ_FROM_PTR(it);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

gk_obj_t vfs_fat_mkdir(gk_obj_t self, gk_obj_t path) {
    gk_vfs_fat_mkdir(as_volume(self), path_of(path));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

gk_obj_t vfs_fat_remove(gk_obj_t self, gk_obj_t path) {
    gk_vfs_fat_remove(as_volume(self), path_of(path), false);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

gk_obj_t vfs_fat_rmdir(gk_obj_t self, gk_obj_t path) {
    gk_vfs_fat_remove(as_volume(self), path_of(path), true);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

gk_obj_t vfs_fat_rename(gk_obj_t self, gk_obj_t from, gk_obj_t to) {
    gk_vfs_fat_rename(as_volume(self), path_of(from), path_of(to));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

gk_obj_t vfs_fat_chdir(gk_obj_t self, gk_obj_t path) {
    gk_vfs_fat_check(f_chdir(&as_volume(self)->fatfs, path_of(path)));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

gk_obj_t vfs_fat_getcwd(gk_obj_t self) {
    char buffer[97];
    gk_vfs_fat_check(f_getcwd(&as_volume(self)->fatfs, buffer, sizeof buffer));
    return gk_obj_new_str(buffer, strlen(buffer));
}
GK_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

gk_obj_t vfs_fat_statvfs(gk_obj_t self_in, gk_obj_t) {
    fs_user_mount_t *self = as_volume(self_in);
    DWORD free_clusters = 0;
    gk_vfs_fat_check(f_getfree(&self->fatfs, &free_clusters));
    gk_obj_t block_size = gk_obj_new_int_from_uint(gk_uint_t(self->fatfs.csize) * FF_SECTOR_SIZE);
    gk_obj_t free_blocks = gk_obj_new_int_from_uint(free_clusters);
    gk_obj_t items[10] = {
        block_size, block_size, gk_obj_new_int_from_uint(self->fatfs.n_fatent - 2), free_blocks, free_blocks,
        GK_OBJ_NEW_SMALL_INT(0), GK_OBJ_NEW_SMALL_INT(0), GK_OBJ_NEW_SMALL_INT(0), GK_OBJ_NEW_SMALL_INT(0),
        GK_OBJ_NEW_SMALL_INT(255),
    };
    return gk_obj_new_tuple(10, items);
}
GK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

gk_obj_t vfs_fat_stat(gk_obj_t self, gk_obj_t path) { return gk_vfs_fat_stat(as_volume(self), path_of(path)); }
GK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

gk_obj_t vfs_fat_utime(gk_obj_t self, gk_obj_t path, gk_obj_t times) {
    gk_vfs_fat_utime(as_volume(self), path_of(path), times);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

gk_obj_t vfs_fat_open(gk_obj_t self, gk_obj_t path, gk_obj_t mode) {
    return gk_vfs_fat_open(as_volume(self), path_of(path), mode, path);
}
GK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open);

// A volume record for `device` (not mounted yet).
fs_user_mount_t *new_volume(gk_obj_t device) {
    fs_user_mount_t *volume = gk_obj_malloc(fs_user_mount_t, &gk_type_vfs_fat);
    volume->blockdev.flags = GK_BLOCKDEV_FLAG_FREE_OBJ;
    volume->blockdev.block_size = FF_SECTOR_SIZE;
    volume->fatfs.drv = volume;
    gk_vfs_blockdev_init(&volume->blockdev, device);
    return volume;
}

// VfsFat(block_device): the FAT volume on the device; a device without one
// gives an object that mount(..., mkfs=True) formats.
gk_obj_t vfs_fat_make_new(const gk_obj_type_t *, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    fs_user_mount_t *volume = new_volume(args[0]);
    FRESULT result = f_mount(&volume->fatfs);
    if (result == FR_NO_FILESYSTEM) {
        volume->blockdev.flags |= GK_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else {
        gk_vfs_fat_check(result);
    }
    return GK_OBJ_FROM_PTR(volume);
}

// VfsFat.mkfs(block_device): a new FAT12/16 volume over the whole device,
// FAT32 when the device is too large for those.
gk_obj_t vfs_fat_mkfs(gk_obj_t device) {
    fs_user_mount_t *volume = new_volume(device);
    uint8_t work[FF_SECTOR_SIZE];
    FRESULT result = f_mkfs(&volume->fatfs, FM_FAT | FM_SFD, 0, work, sizeof work);
    if (result == FR_MKFS_ABORTED) {
        result = f_mkfs(&volume->fatfs, FM_FAT32 | FM_SFD, 0, work, sizeof work);
    }
    gk_vfs_fat_check(result);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
const gk_obj_static_class_method_t vfs_fat_mkfs_obj = {{&gk_type_staticmethod}, GK_ROM_PTR(&vfs_fat_mkfs_fun_obj)};

gk_obj_t vfs_fat_mount(gk_obj_t self, gk_obj_t readonly, gk_obj_t mkfs) {
    gk_vfs_fat_mount(as_volume(self), gk_obj_is_true(readonly), gk_obj_is_true(mkfs));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

gk_obj_t vfs_fat_umount(gk_obj_t) { return gk_const_none; }
GK_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

gk_obj_t label_of(fs_user_mount_t *self) {
    char label[34];
    gk_vfs_fat_check(f_getlabel(&self->fatfs, label, nullptr));
    return gk_obj_new_str(label, strlen(label));
}

void vfs_fat_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    fs_user_mount_t *self = as_volume(self_in);
    bool load = dest[0] == GK_OBJ_NULL;
    if (attr == GK_QSTR_readonly && load) {
        dest[0] = gk_obj_new_bool(!gk_vfs_fat_writable(self));
    } else if (attr == GK_QSTR_label && load) {
        dest[0] = label_of(self);
    } else if (attr == GK_QSTR_label && dest[1] != GK_OBJ_NULL) {
        gk_vfs_fat_check_writable(self);
        gk_vfs_fat_check(f_setlabel(&self->fatfs, gk_vfs_path_text(dest[1])));
        dest[0] = GK_OBJ_NULL;
    } else {
        dest[1] = GK_OBJ_SENTINEL;  // the methods below
    }
}

const gk_rom_map_elem_t vfs_fat_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_mkfs), GK_ROM_PTR(&vfs_fat_mkfs_obj)},
    {GK_ROM_QSTR(GK_QSTR_mount), GK_ROM_PTR(&vfs_fat_mount_obj)},
    {GK_ROM_QSTR(GK_QSTR_umount), GK_ROM_PTR(&vfs_fat_umount_obj)},
    {GK_ROM_QSTR(GK_QSTR_open), GK_ROM_PTR(&vfs_fat_open_obj)},
    {GK_ROM_QSTR(GK_QSTR_ilistdir), GK_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_mkdir), GK_ROM_PTR(&vfs_fat_mkdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_remove), GK_ROM_PTR(&vfs_fat_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_rmdir), GK_ROM_PTR(&vfs_fat_rmdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_rename), GK_ROM_PTR(&vfs_fat_rename_obj)},
    {GK_ROM_QSTR(GK_QSTR_chdir), GK_ROM_PTR(&vfs_fat_chdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_getcwd), GK_ROM_PTR(&vfs_fat_getcwd_obj)},
    {GK_ROM_QSTR(GK_QSTR_statvfs), GK_ROM_PTR(&vfs_fat_statvfs_obj)},
    {GK_ROM_QSTR(GK_QSTR_stat), GK_ROM_PTR(&vfs_fat_stat_obj)},
    {GK_ROM_QSTR(GK_QSTR_utime), GK_ROM_PTR(&vfs_fat_utime_obj)},
};
GK_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_dict_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_vfs_fat, GK_QSTR_VfsFat, GK_TYPE_FLAG_NONE,
    make_new, vfs_fat_make_new,
    attr, vfs_fat_attr,
    locals_dict, &vfs_fat_locals_dict);
