// The RunMode members, printed microcontroller.RunMode.<NAME>.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/objdict.h"

namespace {
// Builds the Python-visible run modes as constant objects tying a name to a C enum value, and
// publishes them through the type's locals table. on_next_reset in the microcontroller module
// accepts objects of exactly this type and reads the stored value back.
const kr_enum_obj_t runmode_uf2 = {{&mcu_runmode_type}, RUNMODE_UF2, GK_QSTR_UF2};
const kr_enum_obj_t runmode_normal = {{&mcu_runmode_type}, RUNMODE_NORMAL, GK_QSTR_NORMAL};
const kr_enum_obj_t runmode_safe_mode = {{&mcu_runmode_type}, RUNMODE_SAFE_MODE, GK_QSTR_SAFE_MODE};
const kr_enum_obj_t runmode_bootloader = {{&mcu_runmode_type}, RUNMODE_BOOTLOADER, GK_QSTR_BOOTLOADER};

// An object without a row here could not be reached as RunMode.<NAME> from Python.
const gk_rom_map_elem_t runmode_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_microcontroller)},
    {GK_ROM_QSTR(GK_QSTR_UF2), GK_ROM_PTR(&runmode_uf2)},
    {GK_ROM_QSTR(GK_QSTR_NORMAL), GK_ROM_PTR(&runmode_normal)},
    {GK_ROM_QSTR(GK_QSTR_SAFE_MODE), GK_ROM_PTR(&runmode_safe_mode)},
    {GK_ROM_QSTR(GK_QSTR_BOOTLOADER), GK_ROM_PTR(&runmode_bootloader)},
};
GK_DEFINE_CONST_DICT(runmode_locals, runmode_locals_table);
}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, GK_QSTR_RunMode, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &runmode_locals);
