// The ResetReason members, printed microcontroller.ResetReason.<NAME>.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/objdict.h"

namespace {
// Builds the Python-visible reset reasons as constant objects. Each object pairs the shared type
// with a C enum value and a name, and the locals table publishes it as an attribute of the type.
// The type in turn takes that table and the common enum printer, so nothing is created at run
// time.
const kr_enum_obj_t reason_power_on = {{&mcu_reset_reason_type}, RESET_REASON_POWER_ON, GK_QSTR_POWER_ON};
const kr_enum_obj_t reason_brownout = {{&mcu_reset_reason_type}, RESET_REASON_BROWNOUT, GK_QSTR_BROWNOUT};
const kr_enum_obj_t reason_software = {{&mcu_reset_reason_type}, RESET_REASON_SOFTWARE, GK_QSTR_SOFTWARE};
const kr_enum_obj_t reason_deep_sleep_alarm = {{&mcu_reset_reason_type}, RESET_REASON_DEEP_SLEEP_ALARM,
                                               GK_QSTR_DEEP_SLEEP_ALARM};
const kr_enum_obj_t reason_reset_pin = {{&mcu_reset_reason_type}, RESET_REASON_RESET_PIN, GK_QSTR_RESET_PIN};
const kr_enum_obj_t reason_watchdog = {{&mcu_reset_reason_type}, RESET_REASON_WATCHDOG, GK_QSTR_WATCHDOG};
const kr_enum_obj_t reason_unknown = {{&mcu_reset_reason_type}, RESET_REASON_UNKNOWN, GK_QSTR_UNKNOWN};
const kr_enum_obj_t reason_rescue_debug = {{&mcu_reset_reason_type}, RESET_REASON_RESCUE_DEBUG,
                                           GK_QSTR_RESCUE_DEBUG};

// Attribute lookup uses the key in this table, while the object carries its own name. A new reason
// therefore needs an enum value, an object and a row here, with the same name in the last two.
const gk_rom_map_elem_t reset_reason_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_microcontroller)},
    {GK_ROM_QSTR(GK_QSTR_POWER_ON), GK_ROM_PTR(&reason_power_on)},
    {GK_ROM_QSTR(GK_QSTR_BROWNOUT), GK_ROM_PTR(&reason_brownout)},
    {GK_ROM_QSTR(GK_QSTR_SOFTWARE), GK_ROM_PTR(&reason_software)},
    {GK_ROM_QSTR(GK_QSTR_DEEP_SLEEP_ALARM), GK_ROM_PTR(&reason_deep_sleep_alarm)},
    {GK_ROM_QSTR(GK_QSTR_RESET_PIN), GK_ROM_PTR(&reason_reset_pin)},
    {GK_ROM_QSTR(GK_QSTR_WATCHDOG), GK_ROM_PTR(&reason_watchdog)},
    {GK_ROM_QSTR(GK_QSTR_UNKNOWN), GK_ROM_PTR(&reason_unknown)},
    {GK_ROM_QSTR(GK_QSTR_RESCUE_DEBUG), GK_ROM_PTR(&reason_rescue_debug)},
};
GK_DEFINE_CONST_DICT(reset_reason_locals, reset_reason_locals_table);
}  // namespace

// There is no make_new slot here, so the constants above are the members that this file provides.
GK_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, GK_QSTR_ResetReason, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &reset_reason_locals);
