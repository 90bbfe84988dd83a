// The math module: the single-precision functions of the C library's libm
// as Python functions on floats.
//
// Every argument goes through the float conversion (ints and bools taken,
// other types a TypeError), every result is a single-precision float except
// where a function rounds to an integer. Only sqrt and log check their
// domain; the others give what libm gives (acos(2) and fmod(x, 0) are nan,
// exp(1000) is inf). Conversions from float to integer are checked before
// they happen: ceil, floor and trunc of an infinity or nan raise, and
// ldexp's exponent is clamped to a span that no float survives unchanged.
#include <cfloat>
#include <cmath>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/args.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

[[noreturn]] void math_error() { gk_raise_ValueError(GK_ERROR_TEXT("math domain error")); }

gk_float_t to_float(gk_obj_t x) { return gk_obj_get_float(x); }
gk_obj_t from_float(gk_float_t x) { return gk_obj_new_float(x); }

// One-argument functions of a float.
#define MATH_FUN_1(name, result)                              \
    gk_obj_t math_##name(gk_obj_t x_in) {                     \
        [[maybe_unused]] gk_float_t x = to_float(x_in);       \
        return result;                                        \
    }                                                         \
    GK_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

// Two-argument functions of floats.
#define MATH_FUN_2(name, result)                              \
    gk_obj_t math_##name(gk_obj_t x_in, gk_obj_t y_in) {      \
        gk_float_t x = to_float(x_in), y = to_float(y_in);    \
        return from_float(result);                            \
    }                                                         \
    GK_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name)

MATH_FUN_1(exp, from_float(expf(x)));
MATH_FUN_1(cos, from_float(cosf(x)));
MATH_FUN_1(sin, from_float(sinf(x)));
MATH_FUN_1(tan, from_float(tanf(x)));
MATH_FUN_1(acos, from_float(acosf(x)));
MATH_FUN_1(asin, from_float(asinf(x)));
MATH_FUN_1(atan, from_float(atanf(x)));
MATH_FUN_1(fabs, from_float(fabsf(x)));
MATH_FUN_1(radians, from_float(x * 0.017453292f));
MATH_FUN_1(degrees, from_float(x * 57.295776f));
// The rounded float as an integer (an infinity or nan raises there).
MATH_FUN_1(ceil, gk_obj_new_int_from_float(ceilf(x)));
MATH_FUN_1(floor, gk_obj_new_int_from_float(floorf(x)));
MATH_FUN_1(trunc, gk_obj_new_int_from_float(truncf(x)));
MATH_FUN_1(isfinite, GK_OBJ_NEW_BOOL(fabsf(x) <= FLT_MAX));
MATH_FUN_1(isinf, GK_OBJ_NEW_BOOL(fabsf(x) > FLT_MAX));
MATH_FUN_1(isnan, GK_OBJ_NEW_BOOL(x != x));

MATH_FUN_2(pow, powf(x, y));
MATH_FUN_2(atan2, atan2f(x, y));  // atan2(y, x): the first argument is y
MATH_FUN_2(copysign, copysignf(x, y));
MATH_FUN_2(fmod, fmodf(x, y));

// -0.0 is not below 0: its square root is -0.0.
gk_obj_t math_sqrt(gk_obj_t x_in) {
    gk_float_t x = to_float(x_in);
    if (x < 0.0f) {
        math_error();
    }
    return from_float(sqrtf(x));
}
GK_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

gk_obj_t math_log(size_t n_args, const gk_obj_t *args) {
    gk_float_t x = to_float(args[0]);
    if (x <= 0.0f) {
        math_error();
    }
    gk_float_t result = logf(x);
    if (n_args == 2) {
        gk_float_t base = to_float(args[1]);
        if (base <= 0.0f || base == 1.0f) {
            math_error();
        }
        result /= logf(base);
    }
    return from_float(result);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// (mantissa, exponent); an infinity or nan (whose exponent libm leaves
// unspecified) and zero give exponent 0.
gk_obj_t math_frexp(gk_obj_t x_in) {
    gk_float_t x = to_float(x_in);
    int exponent = 0;
    gk_float_t mantissa = x;
    if (std::isfinite(x)) {
        mantissa = frexpf(x, &exponent);
    }
    gk_obj_t items[2] = {from_float(mantissa), GK_OBJ_NEW_SMALL_INT(exponent)};
    return gk_obj_new_tuple(2, items);
}
GK_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// The exponent is a float truncated toward zero. Beyond ±1000 every finite
// non-zero float overflows or underflows alike, so it is clamped there before
// the conversion; a nan exponent gives nan.
gk_obj_t math_ldexp(gk_obj_t x_in, gk_obj_t exponent_in) {
    gk_float_t x = to_float(x_in);
    gk_float_t exponent = to_float(exponent_in);
    if (std::isnan(exponent)) {
        return from_float(NAN);
    }
    constexpr gk_float_t LIMIT = 1000.0f;
    exponent = exponent > LIMIT ? LIMIT : exponent < -LIMIT ? -LIMIT : exponent;
    return from_float(ldexpf(x, int(exponent)));
}
GK_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// (fractional part, integral part), both with the sign of x.
gk_obj_t math_modf(gk_obj_t x_in) {
    gk_float_t integral;
    gk_float_t fraction = modff(to_float(x_in), &integral);
    gk_obj_t items[2] = {from_float(fraction), from_float(integral)};
    return gk_obj_new_tuple(2, items);
}
GK_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

const gk_rom_map_elem_t math_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_math)},
    {GK_ROM_QSTR(GK_QSTR_e), GK_OBJ_NEW_CONST_FLOAT(2.7182817f)},
    {GK_ROM_QSTR(GK_QSTR_pi), GK_OBJ_NEW_CONST_FLOAT(3.1415927f)},
    {GK_ROM_QSTR(GK_QSTR_sqrt), GK_ROM_PTR(&math_sqrt_obj)},
    {GK_ROM_QSTR(GK_QSTR_pow), GK_ROM_PTR(&math_pow_obj)},
    {GK_ROM_QSTR(GK_QSTR_exp), GK_ROM_PTR(&math_exp_obj)},
    {GK_ROM_QSTR(GK_QSTR_log), GK_ROM_PTR(&math_log_obj)},
    {GK_ROM_QSTR(GK_QSTR_cos), GK_ROM_PTR(&math_cos_obj)},
    {GK_ROM_QSTR(GK_QSTR_sin), GK_ROM_PTR(&math_sin_obj)},
    {GK_ROM_QSTR(GK_QSTR_tan), GK_ROM_PTR(&math_tan_obj)},
    {GK_ROM_QSTR(GK_QSTR_acos), GK_ROM_PTR(&math_acos_obj)},
    {GK_ROM_QSTR(GK_QSTR_asin), GK_ROM_PTR(&math_asin_obj)},
    {GK_ROM_QSTR(GK_QSTR_atan), GK_ROM_PTR(&math_atan_obj)},
    {GK_ROM_QSTR(GK_QSTR_atan2), GK_ROM_PTR(&math_atan2_obj)},
    {GK_ROM_QSTR(GK_QSTR_ceil), GK_ROM_PTR(&math_ceil_obj)},
    {GK_ROM_QSTR(GK_QSTR_copysign), GK_ROM_PTR(&math_copysign_obj)},
    {GK_ROM_QSTR(GK_QSTR_fabs), GK_ROM_PTR(&math_fabs_obj)},
    {GK_ROM_QSTR(GK_QSTR_floor), GK_ROM_PTR(&math_floor_obj)},
    {GK_ROM_QSTR(GK_QSTR_fmod), GK_ROM_PTR(&math_fmod_obj)},
    {GK_ROM_QSTR(GK_QSTR_frexp), GK_ROM_PTR(&math_frexp_obj)},
    {GK_ROM_QSTR(GK_QSTR_ldexp), GK_ROM_PTR(&math_ldexp_obj)},
    {GK_ROM_QSTR(GK_QSTR_modf), GK_ROM_PTR(&math_modf_obj)},
    {GK_ROM_QSTR(GK_QSTR_isfinite), GK_ROM_PTR(&math_isfinite_obj)},
    {GK_ROM_QSTR(GK_QSTR_isinf), GK_ROM_PTR(&math_isinf_obj)},
    {GK_ROM_QSTR(GK_QSTR_isnan), GK_ROM_PTR(&math_isnan_obj)},
    {GK_ROM_QSTR(GK_QSTR_trunc), GK_ROM_PTR(&math_trunc_obj)},
    {GK_ROM_QSTR(GK_QSTR_radians), GK_ROM_PTR(&math_radians_obj)},
    {GK_ROM_QSTR(GK_QSTR_degrees), GK_ROM_PTR(&math_degrees_obj)},
};
GK_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(math, math_module_globals);
