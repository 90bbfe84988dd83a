// The atexit module: register(func, *args, **kwargs) keeps func and a copy
// of its arguments to be called when the program ends, the last registered
// first; unregister(func) drops every registration of func. register
// returns func, so it serves as a decorator.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/atexit/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_t atexit_register(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    gk_obj_t func = pos_args[0];
    if (!gk_obj_is_callable(func)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("'%q' object isn't callable"), gk_obj_get_type_qstr(func));
    }
    shared_module_atexit_register(func, n_args - 1, pos_args + 1, kw_args);
    return func;
}
GK_DEFINE_CONST_FUN_OBJ_KW(atexit_register_obj, 1, atexit_register);

gk_obj_t atexit_unregister(gk_obj_t func) {
    shared_module_atexit_unregister(func);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(atexit_unregister_obj, atexit_unregister);

const gk_rom_map_elem_t atexit_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_atexit)},
    {GK_ROM_QSTR(GK_QSTR_register), GK_ROM_PTR(&atexit_register_obj)},
    {GK_ROM_QSTR(GK_QSTR_unregister), GK_ROM_PTR(&atexit_unregister_obj)},
};
GK_DEFINE_CONST_DICT(atexit_module_globals, atexit_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(atexit, atexit_module_globals);
