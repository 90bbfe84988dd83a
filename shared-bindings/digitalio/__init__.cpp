// `import digitalio`: the DigitalInOut class and its three enumerations.
#include "py/objmodule.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {
const gk_rom_map_elem_t digitalio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_digitalio)},
    {GK_ROM_QSTR(GK_QSTR_DigitalInOut), GK_ROM_PTR(&digitalio_digitalinout_type)},
    {GK_ROM_QSTR(GK_QSTR_Direction), GK_ROM_PTR(&digitalio_direction_type)},
    {GK_ROM_QSTR(GK_QSTR_DriveMode), GK_ROM_PTR(&digitalio_drive_mode_type)},
    {GK_ROM_QSTR(GK_QSTR_Pull), GK_ROM_PTR(&digitalio_pull_type)},
};
GK_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);
}  // namespace

GK_DEFINE_BUILTIN_MODULE(digitalio, digitalio_module_globals);
