// The int type, small-integer part.
//
// Small ints live in the object word and the runtime's binary operation does
// their arithmetic inline; it hands an operation to this type only when the
// result would leave the small range or the right operand is not a small int.
// Heap integers (arbitrary precision) are not built yet: every path that
// would need one raises OverflowError "small int overflow", so no result is
// ever silently wrong.
#include "py/objint.h"

#include <cmath>

#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

[[noreturn]] void raise_no_big_int() {
    gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("small int overflow"));
}

gk_obj_t int_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 2) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2,
                          (int)n_args);
    }
    if (n_args == 0) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    gk_obj_t arg = args[0];
    if (n_args == 1) {
        if (gk_obj_is_int(arg)) {
            return arg;
        }
        if (gk_obj_is_float(arg)) {
            return gk_obj_new_int_from_float(gk_obj_float_get(arg));
        }
    }
    if (gk_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *text = gk_obj_str_get_data(arg, &len);
        int base = n_args == 2 ? (int)gk_obj_get_int(args[1]) : 10;
        return gk_parse_num_integer(text, len, base, nullptr);
    }
    return gk_obj_new_int(gk_obj_get_int(arg));
}

}  // namespace

gk_obj_t gk_obj_new_int(gk_int_t value) {
    if (!GK_SMALL_INT_FITS(value)) {
        raise_no_big_int();
    }
    return GK_OBJ_NEW_SMALL_INT(value);
}

gk_obj_t gk_obj_new_int_from_uint(gk_uint_t value) {
    if (value > gk_uint_t(GK_SMALL_INT_MAX)) {
        raise_no_big_int();
    }
    return GK_OBJ_NEW_SMALL_INT(value);
}

gk_obj_t gk_obj_new_int_from_ll(long long value) {
    if (value < GK_SMALL_INT_MIN || value > GK_SMALL_INT_MAX) {
        raise_no_big_int();
    }
    return GK_OBJ_NEW_SMALL_INT(value);
}

gk_obj_t gk_obj_new_int_from_ull(unsigned long long value) {
    if (value > (unsigned long long)GK_SMALL_INT_MAX) {
        raise_no_big_int();
    }
    return GK_OBJ_NEW_SMALL_INT(value);
}

gk_obj_t gk_obj_new_int_from_float(gk_float_t value) {
    if (std::isinf(value)) {
        gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("can't convert inf to int"));
    }
    if (std::isnan(value)) {
        gk_raise_ValueError(GK_ERROR_TEXT("can't convert NaN to int"));
    }
    gk_float_t truncated = std::trunc(value);
    if (truncated < -1073741824.0f || truncated >= 1073741824.0f) {
        raise_no_big_int();
    }
    return GK_OBJ_NEW_SMALL_INT((gk_int_t)truncated);
}

gk_int_t gk_obj_int_get_checked(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        return GK_OBJ_SMALL_INT_VALUE(self);
    }
    raise_no_big_int();
}

gk_int_t gk_obj_int_get_truncated(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        return GK_OBJ_SMALL_INT_VALUE(self);
    }
    raise_no_big_int();
}

gk_float_t gk_obj_int_as_float(gk_obj_t self) {
    return gk_float_t(gk_obj_int_get_checked(self));
}

void gk_obj_int_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_printf(print, "%d", (int)gk_obj_int_get_checked(self));
}

gk_obj_t gk_obj_int_unary_op(gk_unary_op_t op, gk_obj_t o) {
    // Reached for small ints only through paths the runtime did not inline.
    gk_int_t value = gk_obj_int_get_checked(o);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(value != 0);
        case GK_UNARY_OP_HASH:
        case GK_UNARY_OP_POSITIVE:
        case GK_UNARY_OP_INT_MAYBE:
            return o;
        case GK_UNARY_OP_NEGATIVE:
            return gk_obj_new_int_from_ll(-(long long)value);
        case GK_UNARY_OP_INVERT:
            return GK_OBJ_NEW_SMALL_INT(~value);
        case GK_UNARY_OP_ABS:
            return gk_obj_new_int_from_ll(value < 0 ? -(long long)value : value);
        case GK_UNARY_OP_FLOAT_MAYBE:
            return gk_obj_new_float(gk_float_t(value));
        default:
            return GK_OBJ_NULL;
    }
}

gk_obj_t gk_obj_int_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    gk_int_t a = gk_obj_int_get_checked(lhs);
    if (gk_obj_is_float(rhs)) {
        return gk_obj_float_binary_op(op, gk_float_t(a), rhs);
    }
    if (rhs == gk_const_false || rhs == gk_const_true) {
        rhs = GK_OBJ_NEW_SMALL_INT(rhs == gk_const_true ? 1 : 0);
    }
    if (!gk_obj_is_small_int(rhs)) {
        return GK_OBJ_NULL;
    }
    gk_int_t b = GK_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
        case GK_BINARY_OP_EQUAL:
            return gk_obj_new_bool(a == b);
        case GK_BINARY_OP_LESS:
            return gk_obj_new_bool(a < b);
        case GK_BINARY_OP_MORE:
            return gk_obj_new_bool(a > b);
        case GK_BINARY_OP_LESS_EQUAL:
            return gk_obj_new_bool(a <= b);
        case GK_BINARY_OP_MORE_EQUAL:
            return gk_obj_new_bool(a >= b);
        default:
            // Both operands small: the runtime's inline arithmetic applies,
            // and any result it could not represent needs a heap integer.
            if (gk_obj_is_small_int(lhs)) {
                gk_obj_t result = gk_binary_op(op, lhs, rhs);
                return result;
            }
            raise_no_big_int();
    }
}

static gk_obj_t int_binary_op_slot(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    if (gk_obj_is_small_int(lhs) && gk_obj_is_small_int(rhs) && op != GK_BINARY_OP_EQUAL &&
        op != GK_BINARY_OP_LESS && op != GK_BINARY_OP_MORE && op != GK_BINARY_OP_LESS_EQUAL &&
        op != GK_BINARY_OP_MORE_EQUAL) {
        // The runtime sent this here because the result overflowed.
        raise_no_big_int();
    }
    return gk_obj_int_binary_op(op, lhs, rhs);
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_int, GK_QSTR_int, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, int_make_new,
                         print, gk_obj_int_print,
                         unary_op, gk_obj_int_unary_op,
                         binary_op, int_binary_op_slot);
