// `import onewireio`: the 1-Wire bus primitives.
#include "py/objmodule.h"
#include "shared-bindings/onewireio/OneWire.h"

namespace {
// Makes the OneWire type importable from Python; the module holds nothing but its name and that
// class, whose behaviour lives in OneWire.cpp.
const gk_rom_map_elem_t onewireio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_onewireio)},
    {GK_ROM_QSTR(GK_QSTR_OneWire), GK_ROM_PTR(&onewireio_onewire_type)},
};
GK_DEFINE_CONST_DICT(onewireio_module_globals, onewireio_module_globals_table);
}  // namespace

GK_DEFINE_BUILTIN_MODULE(onewireio, onewireio_module_globals);
