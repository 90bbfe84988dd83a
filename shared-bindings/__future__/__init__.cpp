// The __future__ module: it names the one feature a program may ask for,
// annotations, so that "from __future__ import annotations" succeeds. The
// compiler already treats annotations the way that feature asks, so naming
// it changes nothing.
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

const gk_rom_map_elem_t future_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR___future__)},
    {GK_ROM_QSTR(GK_QSTR_annotations), GK_ROM_TRUE},
};
GK_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(__future__, future_module_globals);
