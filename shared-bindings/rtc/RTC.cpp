// rtc.RTC: the one clock object, with its datetime and calibration
// properties (see RTC.h for how the clock keeps time).
#include "shared-bindings/rtc/RTC.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/args.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "shared-bindings/time/__init__.h"

namespace {

// Script-facing access to the clock: calling the type hands back the one constant object, and the
// two properties forward to the common_hal_rtc functions. A read of datetime turns the clock's
// fields into a struct_time; a write goes the other way and is checked before the clock is
// touched. The accessors ignore their self argument, since the object carries nothing but its
// type.
gk_obj_t rtc_rtc_make_new(const gk_obj_type_t *, size_t n_args, size_t n_kw, const gk_obj_t *) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 0, false));
    return GK_OBJ_FROM_PTR(&rtc_rtc_obj);
}

gk_obj_t rtc_rtc_obj_get_datetime(gk_obj_t) {
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return struct_time_from_tm(&tm);
}
GK_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_datetime_obj, rtc_rtc_obj_get_datetime);

// The clock counts from 2000: an earlier time cannot be set.
gk_obj_t rtc_rtc_obj_set_datetime(gk_obj_t, gk_obj_t datetime) {
    timeutils_struct_time_t tm;
    // One call both fills tm and returns its seconds since 1970. For example, 1999-12-31 23:59:59
    // gives 946684799, one below the limit, and is refused with the clock unchanged.
    if (struct_time_to_tm(datetime, &tm) < TIMEUTILS_SECONDS_1970_TO_2000) {
        gk_raise_OverflowError_varg(GK_ERROR_TEXT("%q out of range"), GK_QSTR_tm_year);
    }
    common_hal_rtc_set_time(&tm);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_datetime_obj, rtc_rtc_obj_set_datetime);

// The slots are getter, setter and deleter; None in the last means the property cannot be deleted.
const gk_obj_property_t rtc_rtc_datetime_obj = {
    {&gk_type_property},
    {GK_ROM_PTR(&rtc_rtc_get_datetime_obj), GK_ROM_PTR(&rtc_rtc_set_datetime_obj), GK_ROM_NONE},
};

gk_obj_t rtc_rtc_obj_get_calibration(gk_obj_t) { return GK_OBJ_NEW_SMALL_INT(common_hal_rtc_get_calibration()); }
GK_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_calibration_obj, rtc_rtc_obj_get_calibration);

// The chip's clock has no calibration to set; the value must still be an
// integer.
gk_obj_t rtc_rtc_obj_set_calibration(gk_obj_t, gk_obj_t calibration) {
    (void)gk_obj_get_int(calibration);
    // The conversion above runs only for its error: a non-integer fails there, while an integer,
    // even 0, ends here.
    gk_raise_NotImplementedError_varg(GK_ERROR_TEXT("%q"), GK_QSTR_calibration);
}
GK_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_calibration_obj, rtc_rtc_obj_set_calibration);

const gk_obj_property_t rtc_rtc_calibration_obj = {
    {&gk_type_property},
    {GK_ROM_PTR(&rtc_rtc_get_calibration_obj), GK_ROM_PTR(&rtc_rtc_set_calibration_obj), GK_ROM_NONE},
};

const gk_rom_map_elem_t rtc_rtc_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_datetime), GK_ROM_PTR(&rtc_rtc_datetime_obj)},
    {GK_ROM_QSTR(GK_QSTR_calibration), GK_ROM_PTR(&rtc_rtc_calibration_obj)},
};
GK_DEFINE_CONST_DICT(rtc_rtc_locals_dict, rtc_rtc_locals_dict_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, GK_QSTR_RTC, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, rtc_rtc_make_new,
    locals_dict, &rtc_rtc_locals_dict);

const rtc_rtc_obj_t rtc_rtc_obj = {{&rtc_rtc_type}};
