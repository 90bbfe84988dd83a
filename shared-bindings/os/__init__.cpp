// The os module: file and directory operations on the mounted volumes.
//
// Each call resolves its path (made absolute and plain by the virtual file
// system) to a volume and the path within it (filesystem_for_path) and goes
// to the FAT module; no volume gives ENODEV. Calls that change a volume first
// check that Python may write it (EROFS otherwise). The current directory is
// the virtual file system's (a mount and the directory within its volume).
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/moderrno.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/filesystem.h"

namespace {

void check(FRESULT result) {
    if (result != FR_OK) {
        gk_raise_OSError(fresult_to_errno(result));
    }
}

struct resolved_t {
    fs_user_mount_t *volume;
    const char *inner;
    bool is_root;  // the path names a volume's root directory
};

resolved_t resolve(gk_obj_t path_obj) {
    resolved_t r{nullptr, nullptr, false};
    r.volume = filesystem_for_path(gk_vfs_path_text(path_obj), &r.inner);
    if (r.volume == nullptr || r.volume->fatfs.fs_type == 0) {
        gk_raise_OSError(GK_ENODEV);
    }
    r.is_root = strcmp(r.inner, "/") == 0;
    return r;
}

gk_obj_t os_getcwd() { return gk_vfs_getcwd(); }
GK_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

gk_obj_t os_chdir(gk_obj_t path) {
    gk_vfs_chdir(gk_vfs_path_text(path));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

gk_obj_t os_listdir(size_t n_args, const gk_obj_t *args) {
    resolved_t r = resolve(n_args > 0 ? args[0] : GK_OBJ_NEW_QSTR(GK_QSTR_));
    const char *inner = r.inner;
    gk_obj_t names = gk_obj_new_list(0, nullptr);
    DIR dir;
    check(f_opendir(&r.volume->fatfs, &dir, inner));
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
    }
    f_closedir(&dir);
    return names;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

gk_obj_t os_mkdir(gk_obj_t path) {
    resolved_t r = resolve(path);
    if (r.is_root) {
        gk_raise_OSError(GK_EEXIST);
    }
    gk_vfs_fat_mkdir(r.volume, r.inner);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

// Removes a file (`want_dir` false) or an empty directory (true).
void unlink_entry(gk_obj_t path, bool want_dir) {
    resolved_t r = resolve(path);
    if (r.is_root) {
        gk_raise_OSError(GK_EPERM);
    }
    gk_vfs_fat_remove(r.volume, r.inner, want_dir);
}

gk_obj_t os_remove(gk_obj_t path) {
    unlink_entry(path, false);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

gk_obj_t os_rmdir(gk_obj_t path) {
    unlink_entry(path, true);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

gk_obj_t os_rename(gk_obj_t old_path, gk_obj_t new_path) {
    resolved_t from = resolve(old_path);
    resolved_t to = resolve(new_path);
    if (from.volume != to.volume) {
        gk_raise_OSError(GK_EPERM);
    }
    gk_vfs_fat_rename(from.volume, from.inner, to.inner);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

// Seconds since 1970 of a FAT date and time (local time taken as UTC).
gk_uint_t fat_time_to_seconds(WORD date, WORD time) {
    int year = 1980 + (date >> 9);
    unsigned month = (date >> 5) & 15;
    unsigned day = date & 31;
    if (month < 1 || month > 12) {
        month = 1;
    }
    if (day < 1) {
        day = 1;
    }
    // Days from civil date (proleptic Gregorian).
    int y = year - (month <= 2);
    int era = y / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = long(era) * 146097 + long(doe) - 719468;
    return gk_uint_t(days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2);
}

gk_obj_t os_stat(gk_obj_t path) {
    resolved_t r = resolve(path);
    gk_obj_t items[10];
    for (gk_obj_t &item : items) {
        item = GK_OBJ_NEW_SMALL_INT(0);
    }
    if (r.is_root) {
        items[0] = GK_OBJ_NEW_SMALL_INT(0x4000);
        return gk_obj_new_tuple(10, items);
    }
    FILINFO info;
    check(f_stat(&r.volume->fatfs, r.inner, &info));
    items[0] = GK_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000);
    items[6] = gk_obj_new_int_from_uint(info.fsize);
    gk_obj_t seconds = gk_obj_new_int_from_uint(fat_time_to_seconds(info.fdate, info.ftime));
    items[7] = items[8] = items[9] = seconds;
    return gk_obj_new_tuple(10, items);
}
GK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

const gk_rom_map_elem_t os_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_os)},
    {GK_ROM_QSTR(GK_QSTR_chdir), GK_ROM_PTR(&os_chdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_getcwd), GK_ROM_PTR(&os_getcwd_obj)},
    {GK_ROM_QSTR(GK_QSTR_listdir), GK_ROM_PTR(&os_listdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_mkdir), GK_ROM_PTR(&os_mkdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_remove), GK_ROM_PTR(&os_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_rename), GK_ROM_PTR(&os_rename_obj)},
    {GK_ROM_QSTR(GK_QSTR_rmdir), GK_ROM_PTR(&os_rmdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_stat), GK_ROM_PTR(&os_stat_obj)},
    {GK_ROM_QSTR(GK_QSTR_unlink), GK_ROM_PTR(&os_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_sep), GK_ROM_QSTR(GK_QSTR__slash_)},
};
GK_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

} // namespace

extern const gk_obj_module_t gk_module_os;
const gk_obj_module_t gk_module_os = {
    .base = {&gk_type_module},
    .globals = const_cast<gk_obj_dict_t *>(&os_module_globals),
};
