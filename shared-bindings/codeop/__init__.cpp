// The codeop module: compile_command(source, filename="<input>",
// symbol="single") compiles what a user typed at an interactive prompt. Text
// the prompt would ask more lines for (an open bracket or string, a
// compound statement not yet ended by an empty line) gives None; anything
// else is compiled as compile(source, filename, symbol) compiles it, errors
// included.
#include <cstring>

#include "py/args.h"
#include "py/builtin.h"
#include "py/misc.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared/runtime/repl.h"

namespace {

gk_obj_t codeop_compile_command(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_source, ARG_filename, ARG_symbol, ARG_COUNT };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_source, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_filename, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_QSTR(GK_QSTR__lt_input_gt_)}},
        {GK_QSTR_symbol, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_QSTR(GK_QSTR_single)}},
    };
    static_assert(GK_ARRAY_SIZE(allowed_args) == ARG_COUNT);
    gk_arg_val_t args[ARG_COUNT];
    gk_arg_parse_all(n_args, pos_args, kw_args, ARG_COUNT, allowed_args, args);
    gk_obj_t source = gk_arg_validate_type_string(args[ARG_source].u_obj, GK_QSTR_source);
    // The continuation rule reads a NUL-terminated text.
    size_t length;
    const char *text = gk_obj_str_get_data(source, &length);
    char *terminated = m_new(char, length + 1);
    memcpy(terminated, text, length);
    terminated[length] = 0;
    bool needs_more = gk_repl_continue_with_input(terminated);
    m_del(char, terminated, length + 1);
    if (needs_more) {
        return gk_const_none;
    }
    gk_obj_t compile_args[3] = {source, args[ARG_filename].u_obj, args[ARG_symbol].u_obj};
    return gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_builtin_compile_obj), 3, 0, compile_args);
}
GK_DEFINE_CONST_FUN_OBJ_KW(codeop_compile_command_obj, 0, codeop_compile_command);

const gk_rom_map_elem_t codeop_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_codeop)},
    {GK_ROM_QSTR(GK_QSTR_compile_command), GK_ROM_PTR(&codeop_compile_command_obj)},
};
GK_DEFINE_CONST_DICT(codeop_module_globals, codeop_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(codeop, codeop_module_globals);
