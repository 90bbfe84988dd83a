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
#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/moderrno.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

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

// The settings-file text of `key` as a str, or `default` when the file, the
// key or a readable value is missing.
gk_obj_t os_getenv(size_t n_args, const gk_obj_t *args) {
    size_t key_length;
    const char *key = gk_obj_str_get_data(gk_arg_validate_type_string(args[0], GK_QSTR_key), &key_length);
    vstr_t text;
    vstr_init(&text, 64);
    if (settings_get_raw_vstr(key, key_length, &text) == SETTINGS_OK &&
        utf8_check(reinterpret_cast<const uint8_t *>(text.buf), text.len)) {
        return gk_obj_new_str_from_utf8_vstr(&text);
    }
    vstr_clear(&text);
    return n_args > 1 ? args[1] : gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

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

gk_obj_t os_stat(gk_obj_t path) {
    resolved_t r = resolve(path);
    return gk_vfs_fat_stat(r.volume, r.inner);
}
GK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

const gk_rom_map_elem_t os_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_os)},
    {GK_ROM_QSTR(GK_QSTR_chdir), GK_ROM_PTR(&os_chdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_getcwd), GK_ROM_PTR(&os_getcwd_obj)},
    {GK_ROM_QSTR(GK_QSTR_getenv), GK_ROM_PTR(&os_getenv_obj)},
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
