// The os module: files and directories on the mounted volumes, the current
// directory, the settings file (getenv), the hardware random source
// (urandom) and the firmware's names (uname: KORVANE_VERSION and
// KORVANE_BUILD_DATE, defined by the build).
//
// Every path goes to the board's file system first (kr_os_filesystem, see
// shared-module/os/__init__.h), which says where it leads: no volume
// (ENODEV), the root of the file system itself, or a path within a mount.
// The root has rules of its own, applied here: it is a directory that
// exists (mkdir gives EEXIST, stat a directory's mode), it lists and counts
// as the volume mounted at "/" does, and nothing else may be done to it
// (EPERM). Directory operations drop trailing "/" characters of the path
// within the mount, keeping at least one. Without a drive nothing is
// mounted, so the root is an empty directory and every other path ENODEV.
#include <cstring>

#include "ports/analog/boards/max32690evkit/board.h"
#include "py/args.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/os/__init__.h"
#include "shared-module/os/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The board's file system, or null in a build without a drive.
const os_filesystem_t *filesystem() { return &kr_os_filesystem; }

// The text of a path argument (str or bytes). A NUL would end the path early
// and so name another file.
const char *path_text(gk_obj_t path) {
    size_t length;
    const char *text = gk_obj_str_get_data(path, &length);
    if (memchr(text, 0, length) != nullptr) {
        gk_raise_ValueError(GK_ERROR_TEXT("embedded null byte"));
    }
    return text;
}

// Whether `path`, taken from "/", names the root: no component is left once
// "." and empty ones are dropped and each ".." takes one away (never
// climbing above the root).
bool names_root(const char *path) {
    size_t depth = 0;
    while (*path != 0) {
        const char *end = strchr(path, '/');
        size_t length = end != nullptr ? size_t(end - path) : strlen(path);
        if (length == 2 && path[0] == '.' && path[1] == '.') {
            depth -= depth > 0 ? 1 : 0;
        } else if (length > 1 || (length == 1 && path[0] != '.')) {
            ++depth;
        }
        path += length + (end != nullptr ? 1 : 0);
    }
    return depth == 0;
}

os_path_t resolve(gk_obj_t path) {
    const char *text = path_text(path);
    if (filesystem() != nullptr) {
        return filesystem()->resolve(text);
    }
    return {names_root(text) ? os_path_t::ROOT : os_path_t::NONE, nullptr, nullptr};
}

// A path within a mount: ENODEV for no volume, EPERM for the root.
os_path_t resolve_in_mount(gk_obj_t path) {
    os_path_t where = resolve(path);
    if (where.kind == os_path_t::NONE) {
        gk_raise_OSError(GK_ENODEV);
    }
    if (where.kind == os_path_t::ROOT) {
        gk_raise_OSError(GK_EPERM);
    }
    return where;
}

// `inner` without trailing "/" characters (at least one character kept), in
// a heap copy when it had any.
const char *directory_path(const char *inner) {
    size_t length = strlen(inner);
    size_t keep = length;
    while (keep > 1 && inner[keep - 1] == '/') {
        --keep;
    }
    if (keep == length) {
        return inner;
    }
    char *copy = m_new(char, keep + 1);
    memcpy(copy, inner, keep);
    copy[keep] = 0;
    return copy;
}

gk_vfs_mount_t *root_mount() { return filesystem() != nullptr ? filesystem()->root_mount() : nullptr; }

// ---------------------------------------------------------------------------
// The firmware's names.

const gk_rom_obj_t uname_fields[] = {
    GK_ROM_QSTR(GK_QSTR_sysname), GK_ROM_QSTR(GK_QSTR_nodename), GK_ROM_QSTR(GK_QSTR_release),
    GK_ROM_QSTR(GK_QSTR_version), GK_ROM_QSTR(GK_QSTR_machine),
};

gk_obj_t os_uname() {
    vstr_t machine;
    vstr_init(&machine, 32);
    vstr_printf(&machine, "%s with %s", kr_board.board_name, kr_board.chip_name);
    gk_obj_t chip = gk_obj_new_str_from_cstr(kr_board.chip_name);
    gk_obj_t items[5] = {
        chip,
        chip,
        gk_obj_new_str_from_cstr(KORVANE_VERSION),
        gk_obj_new_str_from_cstr(KORVANE_VERSION " on " KORVANE_BUILD_DATE),
        gk_obj_new_str_from_vstr(&machine),
    };
    return gk_obj_new_attrtuple(uname_fields, GK_ARRAY_SIZE(items), items);
}
GK_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// ---------------------------------------------------------------------------
// The current directory.

gk_obj_t os_getcwd() {
    return filesystem() != nullptr ? filesystem()->getcwd() : GK_OBJ_NEW_QSTR(GK_QSTR__slash_);
}
GK_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

gk_obj_t os_chdir(gk_obj_t path) {
    const char *text = path_text(path);
    if (filesystem() != nullptr) {
        filesystem()->chdir(text);
    } else if (!names_root(text)) {
        gk_raise_OSError(GK_ENODEV);
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

// ---------------------------------------------------------------------------
// Settings.

gk_obj_t os_getenv(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_key, ARG_default, ARG_COUNT };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_key, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_default, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    static_assert(GK_ARRAY_SIZE(allowed_args) == ARG_COUNT);
    gk_arg_val_t args[ARG_COUNT];
    gk_arg_parse_all(n_args, pos_args, kw_args, ARG_COUNT, allowed_args, args);
    size_t key_length;
    const char *key = gk_obj_str_get_data(gk_arg_validate_type_string(args[ARG_key].u_obj, GK_QSTR_key), &key_length);
    if (filesystem() != nullptr) {
        vstr_t text;
        vstr_init(&text, 64);
        if (filesystem()->read_setting(key, key_length, &text)) {
            return gk_obj_new_str_from_utf8_vstr(&text);
        }
        vstr_clear(&text);
    }
    return args[ARG_default].u_obj;
}
GK_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 0, os_getenv);

// ---------------------------------------------------------------------------
// Directories and files.

gk_obj_t os_listdir(size_t n_args, const gk_obj_t *args) {
    os_path_t where = resolve(n_args > 0 ? args[0] : GK_OBJ_NEW_QSTR(GK_QSTR_));
    switch (where.kind) {
        case os_path_t::NONE:
            gk_raise_OSError(GK_ENODEV);
        case os_path_t::ROOT: {
            gk_vfs_mount_t *root = root_mount();
            return root != nullptr ? filesystem()->listdir(root, "/") : gk_obj_new_list(0, nullptr);
        }
        case os_path_t::MOUNT:
            break;
    }
    return filesystem()->listdir(where.mount, directory_path(where.inner));
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

gk_obj_t os_mkdir(gk_obj_t path) {
    os_path_t where = resolve(path);
    if (where.kind == os_path_t::NONE) {
        gk_raise_OSError(GK_ENODEV);
    }
    const char *inner = where.kind == os_path_t::ROOT ? "/" : directory_path(where.inner);
    if (strcmp(inner, "/") == 0) {
        gk_raise_OSError(GK_EEXIST);  // the root, or the root of a mount
    }
    filesystem()->mkdir(where.mount, inner);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

gk_obj_t os_remove(gk_obj_t path) {
    os_path_t where = resolve_in_mount(path);
    filesystem()->remove(where.mount, where.inner, false);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

gk_obj_t os_rmdir(gk_obj_t path) {
    os_path_t where = resolve_in_mount(path);
    filesystem()->remove(where.mount, directory_path(where.inner), true);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

gk_obj_t os_rename(gk_obj_t old_path, gk_obj_t new_path) {
    os_path_t from = resolve_in_mount(old_path);
    os_path_t to = resolve_in_mount(new_path);
    if (from.mount != to.mount) {
        gk_raise_OSError(GK_EPERM);
    }
    filesystem()->rename(from.mount, from.inner, to.inner);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

gk_obj_t os_stat(gk_obj_t path) {
    os_path_t where = resolve(path);
    if (where.kind == os_path_t::MOUNT) {
        return filesystem()->stat(where.mount, where.inner);
    }
    if (where.kind == os_path_t::NONE) {
        gk_raise_OSError(GK_ENODEV);
    }
    gk_obj_t items[10];
    for (gk_obj_t &item : items) {
        item = GK_OBJ_NEW_SMALL_INT(0);
    }
    items[0] = GK_OBJ_NEW_SMALL_INT(0x4000);  // a directory, and nothing more known of it
    return gk_obj_new_tuple(10, items);
}
GK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

gk_obj_t os_statvfs(gk_obj_t path) {
    os_path_t where = resolve(path);
    if (where.kind == os_path_t::NONE) {
        gk_raise_OSError(GK_ENODEV);
    }
    gk_vfs_mount_t *mount = where.kind == os_path_t::MOUNT ? where.mount : root_mount();
    if (mount != nullptr) {
        return filesystem()->statvfs(mount);
    }
    // Nothing mounted at the root: no blocks, and the longest path name.
    gk_obj_t items[10];
    for (gk_obj_t &item : items) {
        item = GK_OBJ_NEW_SMALL_INT(0);
    }
    items[9] = GK_OBJ_NEW_SMALL_INT(96);
    return gk_obj_new_tuple(10, items);
}
GK_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

gk_obj_t os_utime(gk_obj_t path, gk_obj_t times) {
    os_path_t where = resolve_in_mount(path);
    filesystem()->utime(where.mount, where.inner, times);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

gk_obj_t os_sync() {
    if (filesystem() != nullptr) {
        filesystem()->sync();
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

// ---------------------------------------------------------------------------
// Random bytes.

// The size is checked before anything is allocated: a negative one is
// refused, and one the heap cannot hold fails as a MemoryError naming it.
gk_obj_t os_urandom(gk_obj_t size_in) {
    gk_int_t size = gk_arg_validate_int_min(gk_obj_get_int(size_in), 0, GK_QSTR_size);
    if (size == 0) {
        return gk_obj_new_bytes(nullptr, 0);  // nothing to ask the generator for
    }
    vstr_t bytes;
    vstr_init_len(&bytes, size_t(size));
    if (!common_hal_os_urandom(reinterpret_cast<uint8_t *>(bytes.buf), size_t(size))) {
        vstr_clear(&bytes);
        gk_raise_NotImplementedError(GK_ERROR_TEXT("No hardware random available"));
    }
    return gk_obj_new_bytes_from_vstr(&bytes);
}
GK_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

const gk_rom_map_elem_t os_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_os)},
    {GK_ROM_QSTR(GK_QSTR_uname), GK_ROM_PTR(&os_uname_obj)},
    {GK_ROM_QSTR(GK_QSTR_chdir), GK_ROM_PTR(&os_chdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_getcwd), GK_ROM_PTR(&os_getcwd_obj)},
    {GK_ROM_QSTR(GK_QSTR_getenv), GK_ROM_PTR(&os_getenv_obj)},
    {GK_ROM_QSTR(GK_QSTR_listdir), GK_ROM_PTR(&os_listdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_mkdir), GK_ROM_PTR(&os_mkdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_remove), GK_ROM_PTR(&os_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_rename), GK_ROM_PTR(&os_rename_obj)},
    {GK_ROM_QSTR(GK_QSTR_rmdir), GK_ROM_PTR(&os_rmdir_obj)},
    {GK_ROM_QSTR(GK_QSTR_stat), GK_ROM_PTR(&os_stat_obj)},
    {GK_ROM_QSTR(GK_QSTR_statvfs), GK_ROM_PTR(&os_statvfs_obj)},
    {GK_ROM_QSTR(GK_QSTR_unlink), GK_ROM_PTR(&os_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_utime), GK_ROM_PTR(&os_utime_obj)},
    {GK_ROM_QSTR(GK_QSTR_sync), GK_ROM_PTR(&os_sync_obj)},
    {GK_ROM_QSTR(GK_QSTR_urandom), GK_ROM_PTR(&os_urandom_obj)},
    {GK_ROM_QSTR(GK_QSTR_sep), GK_ROM_QSTR(GK_QSTR__slash_)},
};
GK_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(os, os_module_globals);
