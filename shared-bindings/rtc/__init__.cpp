// The rtc module: the RTC type and the choice of time source.
//
// The time source lives in the interpreter state (a root of the collector),
// so a source set by a script lasts until the interpreter stops; the
// supervisor makes the RTC the source again at every start. A null word (an
// interpreter started without the supervisor, as the host tools start it)
// also means the RTC.
#include "shared-bindings/rtc/__init__.h"

#include "py/gkstate.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/RTC.h"
#include "shared-bindings/time/__init__.h"

void rtc_reset() { GK_STATE_VM(rtc_time_source) = GK_OBJ_FROM_PTR(&rtc_rtc_obj); }

uint64_t rtc_get_time_source_time(timeutils_struct_time_t *tm) {
    gk_obj_t source = GK_STATE_VM(rtc_time_source);
    if (source == GK_OBJ_NULL || source == GK_OBJ_FROM_PTR(&rtc_rtc_obj)) {
        // What the RTC's datetime would give, without making it.
        common_hal_rtc_get_time(tm);
        return timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min,
                                            tm->tm_sec);
    }
    return struct_time_to_tm(gk_load_attr(source, GK_QSTR_datetime), tm);
}

namespace {

// Any object whose `datetime` gives a nine-item tuple or struct_time serves;
// nothing is checked until it is read.
gk_obj_t rtc_set_time_source(gk_obj_t source) {
    GK_STATE_VM(rtc_time_source) = source;
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

const gk_rom_map_elem_t rtc_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_rtc)},
    {GK_ROM_QSTR(GK_QSTR_set_time_source), GK_ROM_PTR(&rtc_set_time_source_obj)},
    {GK_ROM_QSTR(GK_QSTR_RTC), GK_ROM_PTR(&rtc_rtc_type)},
};
GK_DEFINE_CONST_DICT(rtc_module_globals, rtc_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(rtc, rtc_module_globals);
