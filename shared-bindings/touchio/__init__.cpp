// `import touchio`: capacitive touch on any pin.
#include "py/objmodule.h"
#include "shared-bindings/touchio/TouchIn.h"

namespace {
// Registers touchio as a built-in module over a constant globals table that holds just its name
// and the TouchIn type.
const gk_rom_map_elem_t touchio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_touchio)},
    {GK_ROM_QSTR(GK_QSTR_TouchIn), GK_ROM_PTR(&touchio_touchin_type)},
};
GK_DEFINE_CONST_DICT(touchio_module_globals, touchio_module_globals_table);
}  // namespace

GK_DEFINE_BUILTIN_MODULE(touchio, touchio_module_globals);
