// The float type: single-precision values packed in the object word.
//
// Operands on the right are converted with gk_obj_get_float_maybe (ints and
// bools included), so the type answers mixed arithmetic itself and flags
// EQ_CHECKS_OTHER_TYPE; an operand it cannot convert gives "not supported" so
// the runtime can try the reflected form. Results are packed, so they carry
// 21 stored mantissa bits.
#include "py/objfloat.h"

#include <cmath>
#include <cstdint>

#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Converts in order of cost and specificity: no argument gives 0.0, a float comes back as the same
// object, readable buffers and qstrs are parsed as decimal text, and whatever is left goes through
// gk_obj_get_float.
gk_obj_t float_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 1) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1,
                          (int)n_args);
    }
    if (n_args == 0) {
        return gk_obj_new_float(0.0f);
    }
    gk_obj_t arg = args[0];
    if (gk_obj_is_float(arg)) {
        return arg;
    }
    gk_buffer_info_t info;
    // Buffer contents are read as characters of a number, not as packed binary, so the bytes
    // b"1.5" give 1.5.
    if (gk_get_buffer(arg, &info, GK_BUFFER_READ)) {
        return gk_parse_num_decimal(static_cast<const char *>(info.buf), info.len, false, false, nullptr);
    }
    // A qstr gets here only when the buffer request above did not succeed, so its text is fetched
    // separately and parsed with the same settings.
    if (gk_obj_is_qstr(arg)) {
        size_t len;
        const char *text = gk_obj_str_get_data(arg, &len);
        return gk_parse_num_decimal(text, len, false, false, nullptr);
    }
    return gk_obj_new_float(gk_obj_get_float(arg));
}

[[noreturn]] void raise_division_by_zero() {
    gk_raise_ZeroDivisionError();
}

// A null result tells the caller the operator is unsupported. Floats are immutable values, so the
// operators that change nothing hand back the operand itself.
gk_obj_t float_unary_op(gk_unary_op_t op, gk_obj_t o) {
    gk_float_t value = gk_obj_float_get(o);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            // Both zeros are false. NaN compares unequal to zero, so it is true.
            return gk_obj_new_bool(value != 0.0f);
        case GK_UNARY_OP_HASH: {
            // An integral value hashes like the equal int: the low 32 bits of
            // its magnitude with the sign applied (so no saturation).
            gk_float_t t = std::trunc(value);
            uint32_t h;
            // NaN and the infinities have no integer value to reduce, so they get fixed hashes
            // before the conversion below, which needs a finite number.
            if (std::isnan(t) || std::isinf(t)) {
                h = std::isnan(t) ? 0 : (t > 0 ? INT32_MAX : uint32_t(INT32_MIN));
            } else {
                // fmod is exact and leaves a value below 2^32, which keeps the cast to uint32_t
                // defined. For 6442450944.0 (1.5 * 2^32) it leaves 2147483648.
                gk_float_t magnitude = std::fmod(std::fabs(t), 4294967296.0f);
                h = uint32_t(magnitude);
                if (t < 0.0f) {
                    // Unsigned negation wraps, giving the two's complement pattern: -3.7 truncates
                    // to -3, the magnitude is 3 and h becomes 0xFFFFFFFD.
                    h = 0u - h;
                }
            }
            return GK_OBJ_NEW_SMALL_INT(gk_int_t(h));
        }
        case GK_UNARY_OP_POSITIVE:
        case GK_UNARY_OP_FLOAT_MAYBE:
            return o;
        case GK_UNARY_OP_NEGATIVE:
            return gk_obj_new_float(-value);
        case GK_UNARY_OP_ABS:
            return gk_obj_new_float(std::fabs(value));
        default:
            return GK_OBJ_NULL;
    }
}

gk_obj_t float_binary_op_slot(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    return gk_obj_float_binary_op(op, gk_obj_float_get(lhs), rhs);
}

void float_print_slot(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind) {
    gk_obj_float_print(print, o, kind);
}

}  // namespace

// Floor quotient and Python remainder (sign of the divisor).
void gk_obj_float_divmod(gk_float_t *x, gk_float_t *y) {
    gk_float_t dividend = *x;
    gk_float_t divisor = *y;
    // fmod takes the sign of the dividend, while Python's remainder takes that of the divisor; the
    // steps below convert one into the other.
    gk_float_t mod = std::fmod(dividend, divisor);
    gk_float_t div;
    // A NaN operand or an infinite dividend ends here, and both results are NaN.
    if (std::isnan(mod)) {
        div = mod;
    } else {
        // Taking the remainder off first makes the quotient a whole number apart from rounding
        // error.
        div = (dividend - mod) / divisor;
        if (mod != 0.0f) {
            // For -7 and 2, fmod gives -1 and div is -3. The signs differ, so mod becomes 1 and
            // div -4, and -4 * 2 + 1 is still -7.
            if ((divisor < 0.0f) != (mod < 0.0f)) {
                mod += divisor;
                div -= 1.0f;
            }
        } else {
            mod = std::copysign(0.0f, divisor);
        }
        gk_float_t floordiv;
        if (div != 0.0f) {
            floordiv = std::floor(div);
            // Rounding can leave div just under its whole number, where floor would lose one:
            // 2.9999998 floors to 2, and the gap above 0.5 brings it back to 3.
            if (div - floordiv > 0.5f) {
                floordiv += 1.0f;
            }
        } else {
            // A zero quotient keeps the sign of the true quotient, so -0.0 divided by 5.0 gives
            // -0.0.
            floordiv = std::copysign(0.0f, dividend / divisor);
        }
        div = floordiv;
    }
    *x = div;
    *y = mod;
}

gk_float_t uint64_to_float(uint64_t value) {
    // Each half is converted and the sum rounded to float precision, so 2^32 + 1 comes out as
    // 2^32.
    return gk_float_t(uint32_t(value >> 32)) * 4294967296.0f + gk_float_t(uint32_t(value));
}

uint64_t float_to_uint64(gk_float_t value) {
    // Out of range (and NaN) saturate rather than convert undefinedly.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 18446744073709551616.0f) {
        return UINT64_MAX;
    }
    // Scaling by a power of two is exact, so the subtraction leaves a low part below 2^32. For
    // 6442450944.0, high is 1 and the low part 2147483648.
    gk_float_t high = std::trunc(value / 4294967296.0f);
    return (uint64_t(uint32_t(high)) << 32) + uint32_t(value - high * 4294967296.0f);
}

void gk_obj_float_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind) {
    gk_print_float(print, gk_obj_float_get(o), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}

// Gives other files the behaviour of the type's unary slot, which is local to this one.
gk_obj_t gk_obj_float_unary_op(gk_unary_op_t op, gk_obj_t o) {
    return float_unary_op(op, o);
}

gk_obj_t gk_obj_float_binary_op(gk_binary_op_t op, gk_float_t lhs, gk_obj_t rhs_in) {
    // A complex right operand must be caught before the float conversion; the left one joins it as
    // a complex number with a zero imaginary part.
    if (gk_obj_is_exact_type(rhs_in, &gk_type_complex)) {
        return gk_obj_complex_binary_op(op, lhs, 0.0f, rhs_in);
    }
    gk_float_t rhs;
    if (!gk_obj_get_float_maybe(rhs_in, &rhs)) {
        return GK_OBJ_NULL;
    }
    // In-place operators compute a new value like the plain ones. The shift relies on the in-place
    // codes being contiguous and in the same order as the plain codes.
    if (op >= GK_BINARY_OP_INPLACE_OR && op <= GK_BINARY_OP_INPLACE_POWER) {
        op = gk_binary_op_t(op + GK_BINARY_OP_INPLACE_TO_PLAIN);
    }
    switch (op) {
        case GK_BINARY_OP_LESS:
            return gk_obj_new_bool(lhs < rhs);
        case GK_BINARY_OP_MORE:
            return gk_obj_new_bool(lhs > rhs);
        case GK_BINARY_OP_EQUAL:
            return gk_obj_new_bool(lhs == rhs);
        case GK_BINARY_OP_LESS_EQUAL:
            return gk_obj_new_bool(lhs <= rhs);
        case GK_BINARY_OP_MORE_EQUAL:
            return gk_obj_new_bool(lhs >= rhs);
        case GK_BINARY_OP_ADD:
            return gk_obj_new_float(lhs + rhs);
        case GK_BINARY_OP_SUBTRACT:
            return gk_obj_new_float(lhs - rhs);
        case GK_BINARY_OP_MULTIPLY:
            return gk_obj_new_float(lhs * rhs);
        case GK_BINARY_OP_TRUE_DIVIDE:
            // Negative zero also equals 0.0, so it raises too instead of producing an infinity.
            if (rhs == 0.0f) {
                raise_division_by_zero();
            }
            return gk_obj_new_float(lhs / rhs);
        case GK_BINARY_OP_FLOOR_DIVIDE:
        case GK_BINARY_OP_DIVMOD: {
            if (rhs == 0.0f) {
                raise_division_by_zero();
            }
            gk_float_t x = lhs, y = rhs;
            // Works on copies and needs the non-zero divisor checked above.
            gk_obj_float_divmod(&x, &y);
            if (op == GK_BINARY_OP_FLOOR_DIVIDE) {
                return gk_obj_new_float(x);
            }
            gk_obj_t pair[2] = {gk_obj_new_float(x), gk_obj_new_float(y)};
            return gk_obj_new_tuple(2, pair);
        }
        case GK_BINARY_OP_MODULO: {
            if (rhs == 0.0f) {
                raise_division_by_zero();
            }
            gk_float_t r = std::fmod(lhs, rhs);
            // Same sign rule as gk_obj_float_divmod, without the quotient: 5.5 % -2.0 starts as
            // 1.5 and becomes -0.5, and an exact multiple gives a zero signed like the divisor.
            if (r == 0.0f) {
                r = std::copysign(0.0f, rhs);
            } else if ((r < 0.0f) != (rhs < 0.0f)) {
                r += rhs;
            }
            return gk_obj_new_float(r);
        }
        case GK_BINARY_OP_POWER:
            // Only finite negative exponents raise; 0.0 to the power of minus infinity goes on to
            // pow, which returns infinity.
            if (lhs == 0.0f && rhs < 0.0f && std::isfinite(rhs)) {
                raise_division_by_zero();
            }
            // A negative base with a fractional exponent has no real result, so -8.0 ** 0.5 is
            // computed as complex. Infinite exponents equal their own floor and stay real; NaN
            // differs from its floor, hence the explicit test.
            if (lhs < 0.0f && rhs != std::floor(rhs) && !std::isnan(rhs)) {
                return gk_obj_complex_binary_op(GK_BINARY_OP_POWER, lhs, 0.0f, gk_obj_new_float(rhs));
            }
            return gk_obj_new_float(std::pow(lhs, rhs));
        default:
            return GK_OBJ_NULL;
    }
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_float, GK_QSTR_float,
                         GK_TYPE_FLAG_EQ_NOT_REFLEXIVE | GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new,
                         print, float_print_slot,
                         unary_op, float_unary_op,
                         binary_op, float_binary_op_slot);
