// The array module: only names the array type (objarray.cpp).
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objmodule.h"

namespace {
const gk_rom_map_elem_t array_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_array)},
    {GK_ROM_QSTR(GK_QSTR_array), GK_ROM_PTR(&gk_type_array)},
};
GK_DEFINE_CONST_DICT(array_globals, array_globals_table);
} // namespace

GK_DEFINE_BUILTIN_MODULE(array, array_globals);
