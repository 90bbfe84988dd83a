// The gorsk module: the interpreter's own module. It holds const, the marker
// of a named constant: the compiler folds `NAME = const(value)` itself, so
// what runs is only ever a call the compiler did not fold, which returns its
// argument unchanged.
#include "py/objmodule.h"

namespace {

gk_obj_t gorsk_const(gk_obj_t value) { return value; }
GK_DEFINE_CONST_FUN_OBJ_1(gorsk_const_obj, gorsk_const);

const gk_rom_map_elem_t gorsk_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_gorsk)},
    {GK_ROM_QSTR(GK_QSTR_const), GK_ROM_PTR(&gorsk_const_obj)},
};
GK_DEFINE_CONST_DICT(gorsk_globals, gorsk_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(gorsk, gorsk_globals);
