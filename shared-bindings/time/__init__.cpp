// The time module: the monotonic clock, sleep, the wall clock of the time
// source, and conversions between timestamps and struct_time.
//
// Timestamps are integers of seconds since 1970-01-01 00:00:00 with no time
// zone; the calendar arithmetic (shared/timeutils) bounds them from 2000 (for
// the clock and localtime) or 1970 (for mktime's normalised result) up to
// the clock's last second in 2136, and every value outside raises
// OverflowError rather than wrapping. struct_time is a constant named-tuple
// type laid out as a tuple, so every tuple operation takes it.
#include "shared-bindings/time/__init__.h"

#include <cmath>
#include <cstring>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/args.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "py/scheduler.h"
#include "shared-bindings/rtc/__init__.h"

namespace {

// ---------------------------------------------------------------------------
// struct_time.

constexpr size_t STRUCT_TIME_FIELDS = 9;

const gk_rom_obj_t struct_time_field_names[STRUCT_TIME_FIELDS] = {
    GK_ROM_QSTR(GK_QSTR_tm_year), GK_ROM_QSTR(GK_QSTR_tm_mon),  GK_ROM_QSTR(GK_QSTR_tm_mday),
    GK_ROM_QSTR(GK_QSTR_tm_hour), GK_ROM_QSTR(GK_QSTR_tm_min),  GK_ROM_QSTR(GK_QSTR_tm_sec),
    GK_ROM_QSTR(GK_QSTR_tm_wday), GK_ROM_QSTR(GK_QSTR_tm_yday), GK_ROM_QSTR(GK_QSTR_tm_isdst),
};

gk_obj_t new_struct_time(const gk_obj_t *items) {
    gk_obj_tuple_t *tuple =
        gk_obj_malloc_var(gk_obj_tuple_t, items, gk_obj_t, STRUCT_TIME_FIELDS, &time_struct_time_type);
    tuple->len = STRUCT_TIME_FIELDS;
    memcpy(tuple->items, items, sizeof(gk_obj_t) * STRUCT_TIME_FIELDS);
    return GK_OBJ_FROM_PTR(tuple);
}

// struct_time(seq): the nine items of a tuple or list, unchecked.
gk_obj_t struct_time_make_new(const gk_obj_type_t *, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    size_t len;
    gk_obj_t *items;
    gk_obj_get_array(args[0], &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d"), GK_QSTR_value, int(STRUCT_TIME_FIELDS));
    }
    return new_struct_time(items);
}

void struct_time_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t) {
    gk_printf(print, "%q", GK_QSTR_struct_time);
    gk_obj_attrtuple_print_helper(print, struct_time_field_names, gk_obj_cast<gk_obj_tuple_t>(self));
}

void struct_time_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        gk_raise_AttributeError(GK_ERROR_TEXT("can't set attribute"));
    }
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    for (size_t i = 0; i < STRUCT_TIME_FIELDS; i++) {
        if (GK_OBJ_QSTR_VALUE(struct_time_field_names[i]) == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

// The nine items of a tuple or struct_time; TypeError for anything else.
gk_obj_t *struct_time_items(gk_obj_t t) {
    if (!gk_obj_is_exact_type(t, &gk_type_tuple) && !gk_obj_is_exact_type(t, &time_struct_time_type)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR_value, GK_QSTR_struct_time,
                                gk_obj_get_type_qstr(t));
    }
    size_t len;
    gk_obj_t *items;
    gk_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                int(STRUCT_TIME_FIELDS), int(len));
    }
    return items;
}

[[noreturn]] void raise_field_out_of_range(qstr field) {
    gk_raise_OverflowError_varg(GK_ERROR_TEXT("%q out of range"), field);
}

// The value of an integer in 64 bits; false when it needs more. Raises
// TypeError for what is not an integer.
bool get_int64_maybe(gk_obj_t o, int64_t *value) {
    if (gk_obj_is_int(o)) {
        return gk_obj_int_get_int64_maybe(o, value);
    }
    *value = gk_obj_get_int(o);
    return true;
}

// ---------------------------------------------------------------------------
// The module's functions.

gk_obj_t time_monotonic() {
    gk_float_t ms = gk_float_t(common_hal_time_monotonic_ms());
    return gk_obj_new_float(ms / 1000.0f);
}
GK_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

gk_obj_t time_monotonic_ns() { return gk_obj_new_int_from_uint64(common_hal_time_monotonic_ns()); }
GK_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

// Milliseconds are 1000 × seconds + 0.5 in single precision, truncated. The
// float is checked before it is converted: a NaN, or a value no integer of
// 64 bits holds, has no defined conversion.
gk_obj_t time_sleep(gk_obj_t seconds_in) {
    gk_float_t ms = 1000.0f * gk_obj_get_float(seconds_in) + 0.5f;
    if (std::isnan(ms)) {
        gk_arg_error_invalid(GK_QSTR_seconds);
    }
    if (ms <= -1.0f) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q must be >= %d"), GK_QSTR_seconds, 0);
    }
    if (ms >= 18446744073709551616.0f) {
        raise_field_out_of_range(GK_QSTR_seconds);
    }
    common_hal_time_delay_ms(ms < 1.0f ? 0 : uint64_t(ms));
    // A keyboard interrupt or reload that ended the wait is raised here.
    gk_handle_pending(true);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

gk_obj_t time_time() {
    timeutils_struct_time_t tm;
    return gk_obj_new_int_from_uint64(rtc_get_time_source_time(&tm));
}
GK_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

gk_obj_t time_localtime(size_t n_args, const gk_obj_t *args) {
    timeutils_struct_time_t tm;
    if (n_args == 0 || args[0] == gk_const_none) {
        rtc_get_time_source_time(&tm);
        return struct_time_from_tm(&tm);
    }
    gk_obj_t secs = args[0];
    if (gk_obj_is_float(secs)) {
        secs = gk_obj_new_int_from_float(gk_obj_float_get(secs));
    }
    int64_t value;
    if (!get_int64_maybe(secs, &value) || value < int64_t(TIMEUTILS_SECONDS_1970_TO_2000) ||
        value > int64_t(TIMEUTILS_SECONDS_MAX)) {
        gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_seconds_since_1970_to_struct_time(uint64_t(value), &tm);
    return struct_time_from_tm(&tm);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// The first six fields are taken whole (negative and out-of-range values
// normalise); the year must be 2000 or later, and the normalised time within
// the calendar's range.
gk_obj_t time_mktime(gk_obj_t t) {
    gk_obj_t *items = struct_time_items(t);
    gk_int_t fields[6];
    for (size_t i = 0; i < 6; i++) {
        fields[i] = gk_obj_get_int(items[i]);
    }
    uint64_t seconds;
    if (fields[0] < 2000 ||
        !timeutils_mktime_1970(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], &seconds)) {
        raise_field_out_of_range(GK_QSTR_tm_year);
    }
    return gk_obj_new_int_from_uint64(seconds);
}
GK_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

const gk_rom_map_elem_t time_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_time)},
    {GK_ROM_QSTR(GK_QSTR_monotonic), GK_ROM_PTR(&time_monotonic_obj)},
    {GK_ROM_QSTR(GK_QSTR_sleep), GK_ROM_PTR(&time_sleep_obj)},
    {GK_ROM_QSTR(GK_QSTR_struct_time), GK_ROM_PTR(&time_struct_time_type)},
    {GK_ROM_QSTR(GK_QSTR_localtime), GK_ROM_PTR(&time_localtime_obj)},
    {GK_ROM_QSTR(GK_QSTR_mktime), GK_ROM_PTR(&time_mktime_obj)},
    {GK_ROM_QSTR(GK_QSTR_time), GK_ROM_PTR(&time_time_obj)},
    {GK_ROM_QSTR(GK_QSTR_monotonic_ns), GK_ROM_PTR(&time_monotonic_ns_obj)},
};
GK_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(time_struct_time_type, GK_QSTR_struct_time, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, struct_time_make_new,
    print, struct_time_print,
    unary_op, gk_obj_tuple_unary_op,
    binary_op, gk_obj_tuple_binary_op,
    attr, struct_time_attr,
    subscr, gk_obj_tuple_subscr,
    iter, gk_obj_tuple_getiter,
    parent, &gk_type_tuple);

gk_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    gk_obj_t items[STRUCT_TIME_FIELDS] = {
        GK_OBJ_NEW_SMALL_INT(tm->tm_year), GK_OBJ_NEW_SMALL_INT(tm->tm_mon),  GK_OBJ_NEW_SMALL_INT(tm->tm_mday),
        GK_OBJ_NEW_SMALL_INT(tm->tm_hour), GK_OBJ_NEW_SMALL_INT(tm->tm_min),  GK_OBJ_NEW_SMALL_INT(tm->tm_sec),
        GK_OBJ_NEW_SMALL_INT(tm->tm_wday), GK_OBJ_NEW_SMALL_INT(tm->tm_yday), GK_OBJ_NEW_SMALL_INT(-1),
    };
    return new_struct_time(items);
}

uint64_t struct_time_to_tm(gk_obj_t t, timeutils_struct_time_t *tm) {
    gk_obj_t *items = struct_time_items(t);
    gk_int_t fields[6];
    for (size_t i = 0; i < 6; i++) {
        fields[i] = gk_obj_get_int(items[i]);
        gk_int_t width_max = i == 0 ? UINT16_MAX : UINT8_MAX;
        if (fields[i] < 0 || fields[i] > width_max) {
            raise_field_out_of_range(GK_OBJ_QSTR_VALUE(struct_time_field_names[i]));
        }
    }
    // tm_wday and tm_yday follow from the date; they are only checked to be
    // integers.
    (void)gk_obj_get_int(items[6]);
    (void)gk_obj_get_int(items[7]);
    uint64_t seconds;
    if (!timeutils_mktime_1970(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], &seconds)) {
        raise_field_out_of_range(GK_QSTR_tm_year);
    }
    timeutils_seconds_since_1970_to_struct_time(seconds, tm);
    return seconds;
}

GK_DEFINE_BUILTIN_MODULE(time, time_module_globals);
