// The Processor type: read-only properties over the hardware layer. A
// measurement the chip cannot make (NaN) reads as None.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>
#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/util/property.h"
#include "supervisor/shared/translate/translate.h"

// bytearray belongs to the array types; null until they are linked.
gk_obj_t gk_obj_new_bytearray_by_ref(size_t n, void *items) __attribute__((weak));

namespace {

gk_obj_t float_or_none(float value) {
    return std::isnan(value) ? gk_const_none : gk_obj_new_float(value);
}

gk_obj_t processor_get_frequency(gk_obj_t) {
    return gk_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
GK_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);

gk_obj_t processor_get_reset_reason(gk_obj_t) {
    return kr_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
GK_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);

gk_obj_t processor_get_temperature(gk_obj_t) { return float_or_none(common_hal_mcu_processor_get_temperature()); }
GK_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);

gk_obj_t processor_get_voltage(gk_obj_t) { return float_or_none(common_hal_mcu_processor_get_voltage()); }
GK_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);

gk_obj_t processor_get_uid(gk_obj_t) {
    if (!gk_obj_new_bytearray_by_ref) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("bytearray is not available"));
    }
    uint8_t *id = m_new(uint8_t, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    common_hal_mcu_processor_get_uid(id);
    return gk_obj_new_bytearray_by_ref(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH, id);
}
GK_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);

KR_DEFINE_PROPERTY(processor_frequency_obj, GK_ROM_PTR(&processor_get_frequency_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(processor_reset_reason_obj, GK_ROM_PTR(&processor_get_reset_reason_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(processor_temperature_obj, GK_ROM_PTR(&processor_get_temperature_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(processor_uid_obj, GK_ROM_PTR(&processor_get_uid_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(processor_voltage_obj, GK_ROM_PTR(&processor_get_voltage_obj), GK_ROM_NONE);

const gk_rom_map_elem_t processor_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_frequency), GK_ROM_PTR(&processor_frequency_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset_reason), GK_ROM_PTR(&processor_reset_reason_obj)},
    {GK_ROM_QSTR(GK_QSTR_temperature), GK_ROM_PTR(&processor_temperature_obj)},
    {GK_ROM_QSTR(GK_QSTR_uid), GK_ROM_PTR(&processor_uid_obj)},
    {GK_ROM_QSTR(GK_QSTR_voltage), GK_ROM_PTR(&processor_voltage_obj)},
};
GK_DEFINE_CONST_DICT(processor_locals, processor_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, GK_QSTR_Processor, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    locals_dict, &processor_locals);

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
