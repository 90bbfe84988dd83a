// The random module: argument checks around the generator of
// shared-module/random.
//
// Bounds are integers of up to 64 bits, and the spans between them (and
// b + 1 for randint) are taken in checked 64-bit arithmetic, so
// randrange(2**32), randint(-2**31, 2**31 - 1) or randrange(2**40, 2**40 + 9)
// draw over their whole ranges. One draw of the generator covers at most
// 2^32 values: a wider span raises OverflowError instead of skewing or
// wrapping. A result lies between its two bounds, so it fits 64 bits too.
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/args.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "shared-bindings/random/__init__.h"

namespace {

gk_obj_t random_seed(gk_obj_t seed) {
    shared_modules_random_seed(uint32_t(gk_obj_get_int_truncated(seed)));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

gk_obj_t random_getrandbits(gk_obj_t bits_in) {
    // An int beyond the machine word is far outside 0..32 too.
    gk_int_t bits = gk_obj_is_exact_type(bits_in, &gk_type_int) ? -1 : gk_obj_get_int(bits_in);
    if (bits < 0 || bits > 32) {
        gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
    }
    return gk_obj_new_int_from_uint(shared_modules_random_getrandbits(uint8_t(bits)));
}
GK_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

constexpr int64_t MAX_SPAN = int64_t{1} << 32;

[[noreturn]] void raise_span_too_large(qstr function) {
    gk_raise_OverflowError_varg(GK_ERROR_TEXT("%q span exceeds 2**32"), function);
}

// A bound: an integer (or bool) of up to 64 bits.
int64_t get_bound(gk_obj_t o, qstr function) {
    int64_t value;
    if (!gk_obj_is_int(o)) {
        value = gk_obj_get_int(o);
    } else if (!gk_obj_int_get_int64_maybe(o, &value)) {
        raise_span_too_large(function);
    }
    return value;
}

// The count of values from start towards stop (0 when stop is the other
// way); more than 2^32 when the span passes 64 bits.
int64_t range_count(int64_t start, int64_t stop, int64_t step) {
    int64_t span;
    if (__builtin_sub_overflow(stop, start, &span)) {
        return (stop > start) == (step > 0) ? INT64_MAX : 0;
    }
    return shared_modules_random_range_count(start, stop, step);
}

gk_obj_t draw(int64_t start, int64_t stop, int64_t step, qstr function) {
    if (range_count(start, stop, step) > MAX_SPAN) {
        raise_span_too_large(function);
    }
    return gk_obj_new_int_from_int64(shared_modules_random_randrange(start, stop, step));
}

gk_obj_t random_randrange(size_t n_args, const gk_obj_t *args) {
    int64_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = get_bound(args[0], GK_QSTR_randrange);
    } else {
        start = get_bound(args[0], GK_QSTR_randrange);
        stop = get_bound(args[1], GK_QSTR_randrange);
    }
    if (n_args < 3) {
        if (start >= stop) {
            gk_raise_ValueError(GK_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = get_bound(args[2], GK_QSTR_randrange);
        if (step == 0) {
            gk_raise_ValueError_varg(GK_ERROR_TEXT("%q step cannot be zero"), GK_QSTR_randrange);
        }
        if (range_count(start, stop, step) <= 0) {
            gk_raise_ValueError(GK_ERROR_TEXT("invalid step"));
        }
    }
    return draw(start, stop, step, GK_QSTR_randrange);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

gk_obj_t random_randint(gk_obj_t a_in, gk_obj_t b_in) {
    int64_t a = get_bound(a_in, GK_QSTR_randint);
    int64_t b = get_bound(b_in, GK_QSTR_randint);
    if (b < a) {
        gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
    }
    if (b == INT64_MAX) {
        raise_span_too_large(GK_QSTR_randint);
    }
    return draw(a, b + 1, 1, GK_QSTR_randint);
}
GK_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

gk_obj_t random_choice(gk_obj_t seq) {
    gk_int_t len = gk_obj_get_int(gk_obj_len(seq));
    if (len == 0) {
        gk_raise_IndexError(GK_ERROR_TEXT("empty sequence"));
    }
    return gk_obj_subscr(seq, draw(0, len, 1, GK_QSTR_choice), GK_OBJ_SENTINEL);
}
GK_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

gk_obj_t random_random() { return gk_obj_new_float(shared_modules_random_random()); }
GK_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

gk_obj_t random_uniform(gk_obj_t a, gk_obj_t b) {
    return gk_obj_new_float(shared_modules_random_uniform(gk_obj_get_float(a), gk_obj_get_float(b)));
}
GK_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

const gk_rom_map_elem_t random_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_random)},
    {GK_ROM_QSTR(GK_QSTR_seed), GK_ROM_PTR(&random_seed_obj)},
    {GK_ROM_QSTR(GK_QSTR_getrandbits), GK_ROM_PTR(&random_getrandbits_obj)},
    {GK_ROM_QSTR(GK_QSTR_randrange), GK_ROM_PTR(&random_randrange_obj)},
    {GK_ROM_QSTR(GK_QSTR_randint), GK_ROM_PTR(&random_randint_obj)},
    {GK_ROM_QSTR(GK_QSTR_choice), GK_ROM_PTR(&random_choice_obj)},
    {GK_ROM_QSTR(GK_QSTR_random), GK_ROM_PTR(&random_random_obj)},
    {GK_ROM_QSTR(GK_QSTR_uniform), GK_ROM_PTR(&random_uniform_obj)},
};
GK_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(random, random_module_globals);
