// The storage module: mounting filesystems, who may write the internal
// drive, the USB drive at the next enumeration, and erasing the drive.
//
// A mounted FAT volume is written by one side at a time, Python or the USB
// host; `readonly` always speaks for Python. The work is in
// shared-module/storage; this file parses the arguments.
#include "shared-module/storage/__init__.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Python's storage calls are reduced here to plain C++ values and handed to the common_hal_storage
// functions. The calls that take keywords run a parser and pick its results by enum index, and
// mount paths given to mount, remount and getmount pass path_argument, whose type check comes
// before the text is taken. The two USB drive calls share set_usb_drive, which turns a refusal
// into an exception. No state is kept at this level.
const char *path_argument(gk_obj_t path) { return gk_vfs_path_text(gk_arg_validate_type_string(path, GK_QSTR_mount_path)); }

gk_obj_t storage_mount(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    // The order must match the rows of allowed, because the parser fills values by row and these
    // names index it.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    // readonly is keyword-only, so mount(fs, "/sd", readonly=True) is accepted but mount(fs,
    // "/sd", True) is not.
    static const gk_arg_t allowed[] = {
        {GK_QSTR_filesystem, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_mount_path, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_readonly, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
    };
    gk_arg_val_t values[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, values);
    // Only a VfsFat object gets through. This check runs before the path's, so when both arguments
    // are wrong the error names filesystem.
    gk_obj_t filesystem = gk_arg_validate_type(values[ARG_filesystem].u_obj, &gk_type_vfs_fat, GK_QSTR_filesystem);
    common_hal_storage_mount(filesystem, path_argument(values[ARG_mount_path].u_obj), values[ARG_readonly].u_bool);
    return gk_const_none;
}
// The minimum of 0 positional arguments lets required ones be given by keyword; the parser is what
// insists on them.
GK_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

gk_obj_t storage_umount(gk_obj_t mount) {
    // A string is taken as a mount path and anything else as the mounted object itself, which is
    // passed on without a type check here.
    if (gk_obj_is_str(mount)) {
        common_hal_storage_umount_path(gk_vfs_path_text(mount));
    } else {
        common_hal_storage_umount_object(mount);
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

gk_obj_t storage_remount(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    // Unlike in mount, readonly may be positional here: remount("/", True) works. Left out it is
    // false, which asks for Python to be able to write.
    static const gk_arg_t allowed[] = {
        {GK_QSTR_mount_path, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_readonly, GK_ARG_BOOL, {.u_bool = false}},
        {GK_QSTR_disable_concurrent_write_protection, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
    };
    gk_arg_val_t values[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, values);
    common_hal_storage_remount(path_argument(values[ARG_mount_path].u_obj), values[ARG_readonly].u_bool,
                               values[ARG_disable_concurrent_write_protection].u_bool);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

gk_obj_t storage_getmount(gk_obj_t mount_path) { return common_hal_storage_getmount(path_argument(mount_path)); }
GK_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

gk_obj_t storage_erase_filesystem(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_extended };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_extended, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_obj = gk_const_none}},
    };
    gk_arg_val_t values[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, values);
    // This must come before the erase, so that a refused call leaves the drive untouched. The test
    // is for truth, so None (the default), False and 0 all go on to the normal erase.
    if (gk_obj_is_true(values[ARG_extended].u_obj)) {
        gk_raise_NotImplementedError_varg(GK_ERROR_TEXT("%q=%q"), (qstr)GK_QSTR_extended, (qstr)GK_QSTR_True);
    }
    // Nothing is returned after this call, so it must not come back: running off the end of a
    // function that has a result is undefined in C++.
    common_hal_storage_erase_filesystem();
}
GK_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

void set_usb_drive(bool enabled) {
    // A false result means the setting was not taken; raising here keeps a script from going on as
    // if it had been.
    if (!common_hal_storage_set_usb_drive(enabled)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Cannot change USB devices now"));
    }
}

gk_obj_t storage_disable_usb_drive() {
    set_usb_drive(false);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

gk_obj_t storage_enable_usb_drive() {
    set_usb_drive(true);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

// VfsFat is published here too, so a script can build the one type of object that mount accepts.
const gk_rom_map_elem_t storage_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_storage)},
    {GK_ROM_QSTR(GK_QSTR_mount), GK_ROM_PTR(&storage_mount_obj)},
    {GK_ROM_QSTR(GK_QSTR_umount), GK_ROM_PTR(&storage_umount_obj)},
    {GK_ROM_QSTR(GK_QSTR_remount), GK_ROM_PTR(&storage_remount_obj)},
    {GK_ROM_QSTR(GK_QSTR_getmount), GK_ROM_PTR(&storage_getmount_obj)},
    {GK_ROM_QSTR(GK_QSTR_erase_filesystem), GK_ROM_PTR(&storage_erase_filesystem_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable_usb_drive), GK_ROM_PTR(&storage_disable_usb_drive_obj)},
    {GK_ROM_QSTR(GK_QSTR_enable_usb_drive), GK_ROM_PTR(&storage_enable_usb_drive_obj)},
    {GK_ROM_QSTR(GK_QSTR_VfsFat), GK_ROM_PTR(&gk_type_vfs_fat)},
};
GK_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(storage, storage_module_globals);
