// The supervisor module: the Python side of the supervisor. Arguments are
// checked here; the next-code request and the USB identification are kept by
// shared-module/supervisor, the rest is the supervisor's own state.
#include <cstring>

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-module/supervisor/StatusBar.h"
#include "shared-module/supervisor/__init__.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

gk_obj_t supervisor_ticks_ms() { return GK_OBJ_NEW_SMALL_INT(gk_int_t(supervisor_ticks_ms29())); }
GK_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// A copy: the stored text is freed when this run is torn down, while
// objects of the run (finalisers among them) may still hold the result.
gk_obj_t supervisor_get_previous_traceback() {
    const char *text = supervisor_previous_traceback();
    size_t length = text ? strlen(text) : 0;
    // A text cut short by its bound may end inside a character.
    while (length > 0 && !utf8_check(reinterpret_cast<const uint8_t *>(text), length)) {
        --length;
    }
    if (length == 0) {
        return gk_const_none;
    }
    return gk_obj_new_str_from_valid(reinterpret_cast<const uint8_t *>(text), length);
}
GK_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

gk_obj_t supervisor_disable_autoreload() {
    shared_module_supervisor_set_autoreload(false);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(supervisor_disable_autoreload_obj, supervisor_disable_autoreload);

gk_obj_t supervisor_enable_autoreload() {
    shared_module_supervisor_set_autoreload(true);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(supervisor_enable_autoreload_obj, supervisor_enable_autoreload);

// The text of a str-or-None argument (null for None); a NUL in it would cut
// the name short where the supervisor stores it, so it is refused.
const char *optional_name(gk_obj_t value, qstr arg_name, size_t *length) {
    if (value == gk_const_none) {
        *length = 0;
        return nullptr;
    }
    if (!gk_obj_is_str(value)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, GK_QSTR_str,
                                GK_QSTR_None, qstr(gk_obj_get_type(value)->name));
    }
    const char *text = gk_obj_str_get_data(value, length);
    if (memchr(text, 0, *length) != nullptr) {
        gk_arg_error_invalid(arg_name);
    }
    return text;
}

gk_obj_t supervisor_set_next_code_file(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_filename, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = gk_const_none}},
        {GK_QSTR_working_directory, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = gk_const_none}},
        {GK_QSTR_reload_on_success, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
        {GK_QSTR_reload_on_error, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
        {GK_QSTR_sticky_on_success, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
        {GK_QSTR_sticky_on_error, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
        {GK_QSTR_sticky_on_reload, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);

    size_t filename_length, directory_length;
    const char *filename = optional_name(val[ARG_filename].u_obj, GK_QSTR_filename, &filename_length);
    const char *directory =
        optional_name(val[ARG_working_directory].u_obj, GK_QSTR_working_directory, &directory_length);
    uint8_t options = 0;
    if (val[ARG_reload_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    }
    if (val[ARG_reload_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
    }
    if (val[ARG_sticky_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
    }
    if (val[ARG_sticky_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
    }
    if (val[ARG_sticky_on_reload].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
    }
    shared_module_supervisor_set_next_code_file(filename ? filename : "", filename_length, directory,
                                                directory_length, options);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

// A name as the USB descriptor takes it: any buffer of 0 to 126 bytes, or None
// for the default (null).
const char *usb_name(gk_obj_t value, qstr arg_name, size_t *length) {
    if (value == gk_const_none) {
        *length = 0;
        return nullptr;
    }
    gk_buffer_info_t info;
    gk_get_buffer_raise(value, &info, GK_BUFFER_READ);
    *length = gk_arg_validate_length_range(info.len, 0, 126, arg_name);
    return static_cast<const char *>(info.buf);
}

gk_obj_t supervisor_set_usb_identification(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    enum { ARG_manufacturer, ARG_product, ARG_vid, ARG_pid };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_manufacturer, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},
        {GK_QSTR_product, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},
        {GK_QSTR_vid, GK_ARG_INT, {.u_int = -1}},
        {GK_QSTR_pid, GK_ARG_INT, {.u_int = -1}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_int_t vid = gk_arg_validate_int_range(val[ARG_vid].u_int, -1, 0xFFFF, GK_QSTR_vid);
    gk_int_t pid = gk_arg_validate_int_range(val[ARG_pid].u_int, -1, 0xFFFF, GK_QSTR_pid);
    size_t manufacturer_length, product_length;
    const char *manufacturer = usb_name(val[ARG_manufacturer].u_obj, GK_QSTR_manufacturer, &manufacturer_length);
    const char *product = usb_name(val[ARG_product].u_obj, GK_QSTR_product, &product_length);
    shared_module_supervisor_set_usb_identification(manufacturer, manufacturer_length, product, product_length,
                                                    int(vid), int(pid));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

gk_obj_t supervisor_reset_terminal(size_t, const gk_obj_t *) { gk_raise_NotImplementedError(nullptr); }
GK_DEFINE_CONST_FUN_OBJ_VAR(supervisor_reset_terminal_obj, 0, supervisor_reset_terminal);

// The typed value of `key`; `default` when the file or the key is missing,
// ValueError for a value that cannot be read.
gk_obj_t supervisor_get_setting(size_t n_args, const gk_obj_t *args) {
    size_t key_length;
    const char *key = gk_obj_str_get_data(gk_arg_validate_type_string(args[0], GK_QSTR_key), &key_length);
    gk_obj_t value = GK_OBJ_NULL;
    switch (settings_get_obj(key, key_length, &value)) {
    case SETTINGS_OK:
        return value;
    case SETTINGS_ERR_OPEN:
    case SETTINGS_ERR_NOT_FOUND:
        return n_args > 1 ? args[1] : gk_const_none;
    default:
        gk_arg_error_invalid(GK_QSTR_value);
    }
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

const gk_rom_map_elem_t supervisor_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_supervisor)},
    {GK_ROM_QSTR(GK_QSTR_runtime), GK_ROM_PTR(&common_hal_supervisor_runtime_obj)},
    {GK_ROM_QSTR(GK_QSTR_RunReason), GK_ROM_PTR(&supervisor_run_reason_type)},
    {GK_ROM_QSTR(GK_QSTR_SafeModeReason), GK_ROM_PTR(&supervisor_safe_mode_reason_type)},
    {GK_ROM_QSTR(GK_QSTR_status_bar), GK_ROM_PTR(&shared_module_supervisor_status_bar_obj)},
    {GK_ROM_QSTR(GK_QSTR_reload), GK_ROM_PTR(&supervisor_reload_obj)},
    {GK_ROM_QSTR(GK_QSTR_ticks_ms), GK_ROM_PTR(&supervisor_ticks_ms_obj)},
    {GK_ROM_QSTR(GK_QSTR_get_previous_traceback), GK_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {GK_ROM_QSTR(GK_QSTR_set_next_code_file), GK_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {GK_ROM_QSTR(GK_QSTR_set_usb_identification), GK_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset_terminal), GK_ROM_PTR(&supervisor_reset_terminal_obj)},
    {GK_ROM_QSTR(GK_QSTR_get_setting), GK_ROM_PTR(&supervisor_get_setting_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable_autoreload), GK_ROM_PTR(&supervisor_disable_autoreload_obj)},
    {GK_ROM_QSTR(GK_QSTR_enable_autoreload), GK_ROM_PTR(&supervisor_enable_autoreload_obj)},
};
GK_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(supervisor, supervisor_module_globals);
