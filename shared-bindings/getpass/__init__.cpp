// The getpass module: getpass(prompt=None, stream=None) asks for a password
// on the console (the prompt "Password: " unless given, written to `stream`
// when one is given) and returns what was typed, which is not echoed.
#include "py/args.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/getpass/__init__.h"

namespace {

gk_obj_t getpass_getpass(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream, ARG_COUNT };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_prompt, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_stream, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    static_assert(GK_ARRAY_SIZE(allowed_args) == ARG_COUNT);
    gk_arg_val_t args[ARG_COUNT];
    gk_arg_parse_all(n_args, pos_args, kw_args, ARG_COUNT, allowed_args, args);
    gk_obj_t prompt = args[ARG_prompt].u_obj;
    if (prompt == gk_const_none) {
        prompt = GK_OBJ_NEW_QSTR(GK_QSTR_Password_colon__space_);
    }
    gk_arg_validate_type_string(prompt, GK_QSTR_prompt);
    return shared_module_getpass_getpass(prompt, args[ARG_stream].u_obj);
}
GK_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const gk_rom_map_elem_t getpass_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_getpass)},
    {GK_ROM_QSTR(GK_QSTR_getpass), GK_ROM_PTR(&getpass_getpass_obj)},
};
GK_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(getpass, getpass_module_globals);
