// The usb_cdc module: which CDC serial channels the board offers at the next
// enumeration (enable, disable in boot.py), and the channels themselves
// (console, data: a Serial, or None when not offered).
//
// The globals table is writable memory: enable replaces `console` and
// `data`, and the change outlives the run, as the choice does.
#include "shared-module/usb_cdc/Serial.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

enum : size_t { GLOBAL_CONSOLE = 2, GLOBAL_DATA = 3 };

gk_obj_t usb_cdc_enable(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);
gk_obj_t usb_cdc_disable();
GK_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);
GK_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

gk_map_elem_t usb_cdc_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_usb_cdc)},
    {GK_ROM_QSTR(GK_QSTR_Serial), GK_ROM_PTR(&usb_cdc_serial_type)},
    {GK_ROM_QSTR(GK_QSTR_console), GK_ROM_PTR(&usb_cdc_console_obj)},
    {GK_ROM_QSTR(GK_QSTR_data), gk_const_none},
    {GK_ROM_QSTR(GK_QSTR_enable), GK_ROM_PTR(&usb_cdc_enable_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable), GK_ROM_PTR(&usb_cdc_disable_obj)},
};

gk_obj_dict_t usb_cdc_module_globals = {
    .base = {&gk_type_dict},
    .map = {
        .all_keys_are_qstrs = 1,
        .is_fixed = 1,
        .is_ordered = 1,
        .used = GK_ARRAY_SIZE(usb_cdc_module_globals_table),
        .alloc = GK_ARRAY_SIZE(usb_cdc_module_globals_table),
        .table = usb_cdc_module_globals_table,
    },
};

void enable(bool console, bool data) {
    if (!shared_module_usb_cdc_enable(console, data)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Cannot change USB devices now"));
    }
    usb_cdc_module_globals_table[GLOBAL_CONSOLE].value = console ? GK_OBJ_FROM_PTR(&usb_cdc_console_obj) : gk_const_none;
    usb_cdc_module_globals_table[GLOBAL_DATA].value = data ? GK_OBJ_FROM_PTR(&usb_cdc_data_obj) : gk_const_none;
}

// enable(*, console=True, data=False)
gk_obj_t usb_cdc_enable(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_console, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = true}},
        {GK_QSTR_data, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
    };
    gk_arg_val_t values[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, values);
    enable(values[ARG_console].u_bool, values[ARG_data].u_bool);
    return gk_const_none;
}

gk_obj_t usb_cdc_disable() {
    enable(false, false);
    return gk_const_none;
}

}  // namespace

GK_DEFINE_BUILTIN_MODULE(usb_cdc, usb_cdc_module_globals);
