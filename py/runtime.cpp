// Generic runtime operations (see runtime.h).
//
// The operator functions are the hot path: small-integer operands are
// handled inline, everything else goes through the type slots. The slot
// protocol is uniform: a slot answering GK_OBJ_NULL means "not supported",
// and the caller falls back (in-place -> plain -> reflected for binary
// operators, identity hash and truth for unary ones) or raises.
//
// Iteration has three regimes, chosen by a type's iteration flags: the iter
// slot is a get-iterator function (the iterator is another object), a next
// function (the object is its own iterator), or a record holding both. An
// iterator's next function returns GK_OBJ_STOP_ITERATION when exhausted;
// iterators written in Python signal it with a StopIteration exception, which
// gk_iternext turns into the same marker.
//
// Global loads remember names found absent from a globals dictionary and
// slots found in the constant built-in table, so a built-in used from a
// function costs neither a miss in the globals nor a scan of the table.
#include "py/runtime.h"

#include "py/builtin.h"
#include "py/compile.h"
#include "py/parse.h"

#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objgenerator.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include <cstring>
#include "supervisor/shared/translate/translate.h"

// Indexed by gk_unary_op_t, so the entries must keep that enum's order; gk_unary_op reads the
// entry to name the operator in its TypeError. GK_QSTR_ fills a position that has no method name.
const uint16_t gk_unary_op_method_name[] = {
    GK_QSTR___pos__, GK_QSTR___neg__, GK_QSTR___invert__, GK_QSTR_,
    GK_QSTR___bool__, GK_QSTR___len__, GK_QSTR___hash__, GK_QSTR___abs__,
    GK_QSTR___int__, GK_QSTR___float__, GK_QSTR___complex__, GK_QSTR_,
};
// A missing or surplus entry stops the build, but two swapped entries do not. The table holds one
// entry more than GK_UNARY_OP_SIZEOF.
static_assert(sizeof(gk_unary_op_method_name) / sizeof(uint16_t) == GK_UNARY_OP_SIZEOF + 1);

// Indexed by gk_binary_op_t, again in enum order. Of the in-place forms, __iadd__ and __isub__
// alone have a name here; the others hold GK_QSTR_.
const uint16_t gk_binary_op_method_name[] = {
    // comparisons, in, is, exception match
    GK_QSTR___lt__, GK_QSTR___gt__, GK_QSTR___eq__, GK_QSTR___le__, GK_QSTR___ge__,
    GK_QSTR___ne__, GK_QSTR_, GK_QSTR_, GK_QSTR_,
    // in-place forms
    GK_QSTR_, GK_QSTR_, GK_QSTR_, GK_QSTR_, GK_QSTR_, GK_QSTR___iadd__, GK_QSTR___isub__,
    GK_QSTR_, GK_QSTR_, GK_QSTR_, GK_QSTR_, GK_QSTR_, GK_QSTR_,
    // plain forms, divmod, contains
    GK_QSTR___or__, GK_QSTR___xor__, GK_QSTR___and__, GK_QSTR___lshift__, GK_QSTR___rshift__,
    GK_QSTR___add__, GK_QSTR___sub__, GK_QSTR___mul__, GK_QSTR___matmul__,
    GK_QSTR___floordiv__, GK_QSTR___truediv__, GK_QSTR___mod__, GK_QSTR___pow__,
    GK_QSTR___divmod__, GK_QSTR___contains__,
    // reflected forms
    GK_QSTR___ror__, GK_QSTR___rxor__, GK_QSTR___rand__, GK_QSTR___rlshift__,
    GK_QSTR___rrshift__, GK_QSTR___radd__, GK_QSTR___rsub__, GK_QSTR___rmul__,
    GK_QSTR___rmatmul__, GK_QSTR___rfloordiv__, GK_QSTR___rtruediv__, GK_QSTR___rmod__,
    GK_QSTR___rpow__,
};
static_assert(sizeof(gk_binary_op_method_name) / sizeof(uint16_t) == GK_BINARY_OP_NUM_RUNTIME);

// ---------------------------------------------------------------------------
// Unary operators.

gk_obj_t gk_unary_op(gk_unary_op_t op, gk_obj_t arg) {
    // `not` is settled here from the operand's truth value, so no type slot is called with
    // GK_UNARY_OP_NOT from this function.
    if (op == GK_UNARY_OP_NOT) {
        return gk_obj_new_bool(!gk_obj_is_true(arg));
    }
    if (gk_obj_is_small_int(arg)) {
        gk_int_t value = GK_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case GK_UNARY_OP_POSITIVE:
            case GK_UNARY_OP_HASH:
            case GK_UNARY_OP_INT_MAYBE:
                return arg;
            case GK_UNARY_OP_INVERT:
                // ~value equals -value - 1, which maps the small range onto itself, so no range
                // check is needed: -2^30 becomes 2^30 - 1.
                return GK_OBJ_NEW_SMALL_INT(~value);
            case GK_UNARY_OP_BOOL:
                return gk_obj_new_bool(value != 0);
            case GK_UNARY_OP_ABS:
                return gk_obj_new_int(value < 0 ? -value : value);
            case GK_UNARY_OP_NEGATIVE:
                // -(-2^30) leaves the small range and becomes a heap int.
                return gk_obj_new_int(-value);
            // For a small int an operator without a case gives null instead of a TypeError, as
            // GK_UNARY_OP_FLOAT_MAYBE does. Callers passing such operators must be ready for null.
            default:
                return GK_OBJ_NULL;
        }
    }
    if (op == GK_UNARY_OP_HASH && gk_obj_is_str_or_bytes(arg)) {
        return GK_OBJ_NEW_SMALL_INT(gk_obj_str_get_hash(arg));
    }
    const gk_obj_type_t *type = gk_obj_get_type(arg);
    // The identity hash is for types with no unary_op slot. A type that has the slot but answers
    // null to GK_UNARY_OP_HASH falls to the switch below and raises TypeError, which is how such a
    // type makes its objects unhashable.
    if (GK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        gk_obj_t result = GK_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != GK_OBJ_NULL) {
            return result;
        }
    } else if (op == GK_UNARY_OP_HASH) {
        // Identity hash: the object word taken as a number.
        return GK_OBJ_NEW_SMALL_INT((gk_uint_t)arg);
    }
    switch (op) {
        // An object whose type gives no answer about its truth counts as true.
        case GK_UNARY_OP_BOOL:
            return gk_const_true;
        // The _MAYBE operators are questions: null tells the caller that the object has no such
        // conversion, and leaves it to the caller to raise or try something else.
        case GK_UNARY_OP_INT_MAYBE:
        case GK_UNARY_OP_FLOAT_MAYBE:
        case GK_UNARY_OP_COMPLEX_MAYBE:
            return GK_OBJ_NULL;
        default:
            gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("unsupported type for %q: '%s'"),
                (qstr)gk_unary_op_method_name[op], gk_obj_get_type_str(arg));
    }
}

// Reduces any hash result to 32 bits. A hash that is not a small int, such as a large value from a
// type's own slot, is truncated. An unhashable object raises the TypeError of gk_unary_op.
uint32_t gk_obj_hash_uint32(gk_obj_t o) {
    gk_obj_t hash = gk_unary_op(GK_UNARY_OP_HASH, o);
    if (gk_obj_is_small_int(hash)) {
        return (uint32_t)GK_OBJ_SMALL_INT_VALUE(hash);
    }
    return (uint32_t)gk_obj_get_int_truncated(hash);
}

// ---------------------------------------------------------------------------
// Binary operators.

namespace {

[[noreturn]] void raise_unsupported_types(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
        (qstr)gk_binary_op_method_name[op], gk_obj_get_type_qstr(lhs), gk_obj_get_type_qstr(rhs));
}

[[noreturn]] void raise_negative_shift() {
    gk_raise_ValueError(GK_ERROR_TEXT("negative shift count"));
}

// Result of a small-int fast path: a value, or "continue on the generic path
// with the left operand made a heap int" (the result did not fit).
constexpr gk_obj_t to_generic = GK_OBJ_NULL;

// Both operands small ints. Returns to_generic when the left operand must be
// widened to a heap int and the int type asked instead.
gk_obj_t small_int_binary_op(gk_binary_op_t op, gk_int_t a, gk_int_t b) {
    // Ints are immutable, so `a += b` on two small ints is the same as `a + b`; folding the
    // in-place operators here lets one set of cases serve both.
    if (op >= GK_BINARY_OP_INPLACE_OR && op <= GK_BINARY_OP_INPLACE_POWER) {
        op = (gk_binary_op_t)(op + GK_BINARY_OP_INPLACE_TO_PLAIN);
    }
    switch (op) {
        case GK_BINARY_OP_LESS:
            return gk_obj_new_bool(a < b);
        case GK_BINARY_OP_MORE:
            return gk_obj_new_bool(a > b);
        case GK_BINARY_OP_LESS_EQUAL:
            return gk_obj_new_bool(a <= b);
        case GK_BINARY_OP_MORE_EQUAL:
            return gk_obj_new_bool(a >= b);
        case GK_BINARY_OP_OR:
            // OR, XOR and AND of two sign-extended small ints stay inside the small range, so
            // these three cases can build the result without a range check.
            return GK_OBJ_NEW_SMALL_INT(a | b);
        case GK_BINARY_OP_XOR:
            return GK_OBJ_NEW_SMALL_INT(a ^ b);
        case GK_BINARY_OP_AND:
            return GK_OBJ_NEW_SMALL_INT(a & b);
        case GK_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Shifts by 31 leave the small range for every a but 0 (-1 << 31
            // is -2**31), so they always take the generic path.
            if (b < 31 && (GK_SMALL_INT_MAX >> b) >= a && a >= (GK_SMALL_INT_MIN >> b)) {
                // The shift is done on the unsigned word because shifting a negative signed value
                // left is not defined in older C++ standards. The test above keeps the result
                // small: for b = 28, GK_SMALL_INT_MAX >> 28 is 3, so 3 << 28 is done here while 4
                // << 28 goes to the generic path.
                return GK_OBJ_NEW_SMALL_INT((gk_int_t)((gk_uint_t)a << b));
            }
            return to_generic;
        case GK_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Shifting a 32-bit word by 32 or more is undefined in C++, so the count is capped at
            // 31. That already gives the final answer: 0 for a non-negative value and -1 for a
            // negative one.
            return GK_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case GK_BINARY_OP_ADD:
            // Two small ints add up to at most 2^31 - 2 and at least -2^31, so the sum cannot
            // overflow the word; gk_obj_new_int then picks a small or heap int. The same reasoning
            // covers subtraction.
            return gk_obj_new_int(a + b);
        case GK_BINARY_OP_SUBTRACT:
            return gk_obj_new_int(a - b);
        case GK_BINARY_OP_MULTIPLY: {
            // The 64-bit product is exact: past the word it is the heap
            // int's value, made without converting an operand first.
            int64_t product = (int64_t)a * b;
            // The cast drops the high bits, so the two sides differ exactly when the product needs
            // more than 32 bits: 65536 * 65536 is 2^32, which truncates to 0 and takes this
            // branch.
            if (product != (int32_t)product) {
                return gk_obj_new_int_from_ll(product);
            }
            return gk_obj_new_int((gk_int_t)product);
        }
        case GK_BINARY_OP_FLOOR_DIVIDE:
        case GK_BINARY_OP_MODULO:
        case GK_BINARY_OP_DIVMOD: {
            if (b == 0) {
                gk_raise_ZeroDivisionError();
            }
            // Floor division; the remainder takes the divisor's sign.
            gk_int_t q = a / b;
            gk_int_t r = a % b;
            // C++ division truncates toward zero, while Python rounds down. For -7 and 2, q is -3
            // and r is -1; the signs of r and b differ, so q becomes -4 and r becomes 1, and -4 *
            // 2 + 1 is -7 again. An exact division has r == 0 and needs no correction.
            if (r != 0 && ((r < 0) != (b < 0))) {
                q -= 1;
                r += b;
            }
            gk_obj_t quotient = gk_obj_new_int(q);
            gk_obj_t remainder = gk_obj_new_int(r);
            if (op == GK_BINARY_OP_FLOOR_DIVIDE) {
                return quotient;
            }
            if (op == GK_BINARY_OP_MODULO) {
                return remainder;
            }
            gk_obj_t pair[2] = {quotient, remainder};
            return gk_obj_new_tuple(2, pair);
        }
        case GK_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                gk_raise_ZeroDivisionError();
            }
            return gk_obj_new_float((gk_float_t)a / (gk_float_t)b);
        case GK_BINARY_OP_POWER: {
            // A negative exponent gives a fraction, so the work is passed to the float code: 2 **
            // -1 is 0.5.
            if (b < 0) {
                return gk_obj_float_binary_op(GK_BINARY_OP_POWER, (gk_float_t)a, GK_OBJ_NEW_SMALL_INT(b));
            }
            int64_t result = 1;
            int64_t base = a;
            // Power by repeated squaring, one bit of b per turn. For 3 ** 5 the result goes 1, 3,
            // then 243 while base goes 3, 9, 81. Both factors are checked to fit 32 bits after
            // each step, so the next 64-bit product cannot overflow; the first value that does not
            // fit sends the whole operation to the generic path. With b == 0 the loop is skipped
            // and the result is 1.
            while (b > 0) {
                if (b & 1) {
                    result *= base;
                    if (result != (int32_t)result) {
                        return to_generic;
                    }
                }
                b >>= 1;
                // Leaving before the last squaring matters: 65536 ** 1 already has its result, and
                // squaring base once more would exceed 32 bits and send it to the generic path for
                // nothing.
                if (b == 0) {
                    break;
                }
                base *= base;
                if (base != (int32_t)base) {
                    return to_generic;
                }
            }
            return gk_obj_new_int((gk_int_t)result);
        }
        default:
            // Distinct from to_generic: the sentinel means that two small ints have no such
            // operation, as in `3 in 5`, and makes gk_binary_op raise at once.
            return GK_OBJ_SENTINEL; // unsupported
    }
}

// These three range tests and the constant offsets added in gk_binary_op need the enum to keep the
// in-place, plain and reflected operators as three runs in the same order.
bool is_inplace(gk_binary_op_t op) {
    return op >= GK_BINARY_OP_INPLACE_OR && op <= GK_BINARY_OP_INPLACE_POWER;
}
// Divmod and contains come after power and so fall outside this range; gk_binary_op therefore
// tries no reflected form for them.
bool is_plain(gk_binary_op_t op) {
    return op >= GK_BINARY_OP_OR && op <= GK_BINARY_OP_POWER;
}
bool is_reflected(gk_binary_op_t op) {
    return op >= GK_BINARY_OP_REVERSE_OR && op <= GK_BINARY_OP_REVERSE_POWER;
}

// Null covers two cases that callers treat alike: the type has no binary_op slot, or the slot
// declined. The slot is chosen by the first operand, so reflected operators must be passed with
// the operands already swapped.
gk_obj_t type_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    const gk_obj_type_t *type = gk_obj_get_type(lhs);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return GK_OBJ_NULL;
    }
    return GK_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
}

// Membership by iteration, for containers whose type did not answer.
gk_obj_t contains_by_iteration(gk_obj_t container, gk_obj_t value) {
    // The iterator may be built inside this stack buffer, so it must not outlive the function. A
    // container that cannot be iterated makes gk_getiter raise TypeError.
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(container, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        if (gk_obj_equal(item, value)) {
            return gk_const_true;
        }
    }
    return gk_const_false;
}

gk_obj_t exception_match(gk_obj_t lhs, gk_obj_t rhs) {
    if (gk_obj_is_exception_type(rhs)) {
        return gk_obj_new_bool(gk_obj_exception_match(lhs, gk_obj_cast<const gk_obj_type_t>(rhs)));
    }
    if (gk_obj_is_exact_type(rhs, &gk_type_tuple)) {
        size_t len;
        gk_obj_t *items;
        gk_obj_tuple_get(rhs, &len, &items);
        // Entries are checked in order and the first match ends the search, so an entry that is
        // not an exception type raises only when it is reached: with (ValueError, 3), a ValueError
        // matches before 3 is looked at. An empty tuple matches nothing.
        for (size_t i = 0; i < len; i++) {
            if (!gk_obj_is_exception_type(items[i])) {
                raise_unsupported_types(GK_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
            }
            if (gk_obj_exception_match(lhs, gk_obj_cast<const gk_obj_type_t>(items[i]))) {
                return gk_const_true;
            }
        }
        return gk_const_false;
    }
    raise_unsupported_types(GK_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

} // namespace

gk_obj_t gk_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    // These three operators are taken out before the small-int path, which has no case for them
    // and would report them as unsupported.
    if (op == GK_BINARY_OP_EQUAL || op == GK_BINARY_OP_NOT_EQUAL) {
        return gk_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == GK_BINARY_OP_IS) {
        return gk_obj_new_bool(lhs == rhs);
    }
    if (op == GK_BINARY_OP_EXCEPTION_MATCH) {
        return exception_match(lhs, rhs);
    }

    if (gk_obj_is_small_int(lhs)) {
        gk_int_t a = GK_OBJ_SMALL_INT_VALUE(lhs);
        if (gk_obj_is_small_int(rhs)) {
            gk_obj_t result = small_int_binary_op(op, a, GK_OBJ_SMALL_INT_VALUE(rhs));
            if (result == GK_OBJ_SENTINEL) {
                raise_unsupported_types(op, lhs, rhs);
            }
            if (result != to_generic) {
                return result;
            }
            // Reached when the small-int path gave to_generic. The left operand becomes a heap int
            // and the int type's own slot computes the result at full width below.
            lhs = gk_obj_new_int_from_ll(a);
        } else if (gk_obj_is_float(rhs)) {
            gk_obj_t result = gk_obj_float_binary_op(op, (gk_float_t)a, rhs);
            // With a small int on the left and a float on the right, the float code has the last
            // word: null raises directly, with no reflected attempt.
            if (result == GK_OBJ_NULL) {
                raise_unsupported_types(op, lhs, rhs);
            }
            return result;
        }
    }

    // `x in c` is a question for the container, so it becomes contains(c, x) with the operands
    // swapped. From here on lhs is the container.
    if (op == GK_BINARY_OP_IN) {
        op = GK_BINARY_OP_CONTAINS;
        gk_obj_t swap = lhs;
        lhs = rhs;
        rhs = swap;
    }

    gk_obj_t result = type_binary_op(op, lhs, rhs);
    // Each null answer moves one step along the chain. For `a += b` the type of a is asked for
    // in-place add, then for plain add; after the swap the type of b is asked for reflected add
    // with (b, a). The loop ends because a reflected operator, a comparison, divmod or contains
    // has no further step.
    while (result == GK_OBJ_NULL) {
        if (is_inplace(op)) {
            op = (gk_binary_op_t)(op + GK_BINARY_OP_INPLACE_TO_PLAIN);
        } else if (is_plain(op)) {
            op = (gk_binary_op_t)(op + GK_BINARY_OP_PLAIN_TO_REVERSE);
            gk_obj_t swap = lhs;
            lhs = rhs;
            rhs = swap;
        } else {
            break;
        }
        result = type_binary_op(op, lhs, rhs);
    }
    if (result != GK_OBJ_NULL) {
        return result;
    }
    // Undoes the swap and the operator change, so that the TypeError names the plain operator and
    // lists the operand types in the order they had in the source.
    if (is_reflected(op)) {
        op = (gk_binary_op_t)(op - GK_BINARY_OP_PLAIN_TO_REVERSE);
        gk_obj_t swap = lhs;
        lhs = rhs;
        rhs = swap;
    }
    // A container without its own membership test is searched item by item; if it is not iterable
    // either, the error is the one raised by gk_getiter.
    if (op == GK_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported_types(op, lhs, rhs);
}

// ---------------------------------------------------------------------------
// Calls.

namespace {

[[noreturn]] GK_NOINLINE void raise_not_callable(const gk_obj_type_t *type) {
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
}

// The body of gk_call_function_n_kw, also inlined into the method call (a
// level less on every method call made by the interpreter).
GK_ALWAYSINLINE gk_obj_t call_slot(gk_obj_t fun, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_type_t *type = gk_obj_get_type(fun);
    if (GK_UNLIKELY(!GK_OBJ_TYPE_HAS_SLOT(type, call))) {
        raise_not_callable(type);
    }
    return GK_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

}  // namespace

// `args` holds n_args positional values followed by n_kw key and value pairs, so n_args + 2 * n_kw
// slots in all. A type without a call slot raises TypeError.
gk_obj_t gk_call_function_n_kw(gk_obj_t fun, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    return call_slot(fun, n_args, n_kw, args);
}

gk_obj_t gk_call_function_0(gk_obj_t fun) {
    return gk_call_function_n_kw(fun, 0, 0, nullptr);
}

// The argument array is the address of the parameter itself, so it is valid only until this call
// returns.
gk_obj_t gk_call_function_1(gk_obj_t fun, gk_obj_t arg) {
    return gk_call_function_n_kw(fun, 1, 0, &arg);
}

gk_obj_t gk_call_function_2(gk_obj_t fun, gk_obj_t arg1, gk_obj_t arg2) {
    gk_obj_t args[2] = {arg1, arg2};
    return gk_call_function_n_kw(fun, 2, 0, args);
}

// Turns an exception into a printed report and a null result, so the caller can carry on. nlr_pop
// belongs to the normal path alone; the code after the block runs when an exception has jumped
// back to nlr_push.
gk_obj_t gk_call_function_1_protected(gk_obj_t fun, gk_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t result = gk_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    gk_obj_print_exception(&gk_plat_print, nlr.ret_val);
    return GK_OBJ_NULL;
}

// gk_call_method_n_kw is with the bytecode functions (objfun.cpp), which it
// calls without a frame of its own.

namespace {

// The argument array of a spreading call, on the pystack. Growing frees the
// array and allocates a larger one: nothing else is allocated after it on
// the pystack meanwhile, so the new block starts at the same address and the
// contents stay.
struct spread_args {
    gk_obj_t *items;
    size_t alloc;
    size_t count;

    // Makes room for `more` further slots by doubling, or by exactly what is needed if that is
    // larger: with alloc 4 and count 4, one more gives 8 slots, while ten more give 14. Whatever
    // runs between two calls must leave the pystack as it found it, or the new block would not
    // start at the old address.
    void reserve(size_t more) {
        if (count + more <= alloc) {
            return;
        }
        size_t new_alloc = alloc * 2 > count + more ? alloc * 2 : count + more;
        gk_pystack_free(items);
        gk_obj_t *moved = static_cast<gk_obj_t *>(gk_pystack_alloc(m_mul_size(new_alloc, sizeof(gk_obj_t))));
        GK_ASSERT(moved == items);
        items = moved;
        alloc = new_alloc;
    }
    void push(gk_obj_t item) {
        reserve(1);
        items[count++] = item;
    }
    // Keywords reach the callee as qstr keys. A key that is a string object, as a ** mapping can
    // hold, is turned into its qstr first. The pair must stay adjacent, since the final pair count
    // is taken from the slot count.
    void push_keyword(gk_obj_t key, gk_obj_t value) {
        reserve(2);
        items[count++] = gk_obj_is_qstr(key) ? key : GK_OBJ_NEW_QSTR(gk_obj_str_get_qstr(key));
        items[count++] = value;
    }
};

void spread_positional(spread_args *array, gk_obj_t operand) {
    // The direct copy is for exact tuples and lists. A subclass may define its own iteration, so
    // it takes the iterator path below.
    if (gk_obj_is_exact_type(operand, &gk_type_tuple) || gk_obj_is_exact_type(operand, &gk_type_list)) {
        size_t len;
        gk_obj_t *items;
        gk_obj_get_array(operand, &len, &items);
        array->reserve(len);
        for (size_t i = 0; i < len; i++) {
            array->items[array->count++] = items[i];
        }
        return;
    }
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(operand, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        array->push(item);
    }
}

// Appends the pairs of a ** operand. An exact dict is walked directly; any other object must offer
// keys() and __getitem__, which are called as Python methods and can raise. Names are not compared
// with those already in the array, so a repeated name arrives at the callee as a second pair.
void spread_keywords(spread_args *array, gk_obj_t mapping) {
    if (gk_obj_is_exact_type(mapping, &gk_type_dict)) {
        gk_obj_dict_t *dict = gk_obj_cast<gk_obj_dict_t>(mapping);
        size_t cursor = 0;
        gk_map_elem_t *elem;
        while ((elem = dict_iter_next(dict, &cursor)) != nullptr) {
            gk_obj_t key = elem->key;
            gk_obj_t value = elem->value;
            array->push_keyword(key, value);
        }
        return;
    }
    gk_obj_t keys_method[2];
    gk_load_method(mapping, GK_QSTR_keys, keys_method);
    gk_obj_t keys = gk_call_method_n_kw(0, 0, keys_method);
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(keys, &iter_buf);
    gk_obj_t key;
    while ((key = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        // Laid out as gk_call_method_n_kw expects it: method, self, then the arguments.
        // gk_load_method fills the first two slots and the key goes in the third.
        gk_obj_t getitem[3];
        gk_load_method(mapping, GK_QSTR___getitem__, getitem);
        getitem[2] = key;
        gk_obj_t value = gk_call_method_n_kw(1, 0, getitem);
        array->push_keyword(key, value);
    }
}

} // namespace

// Performs a call whose arguments contain * or ** operands. `counts` has the positional count in
// its low byte and the keyword count in the next one. The slots hold the function, self if
// have_self, the positional values, the keyword pairs and last the star map. For f(x, *y, k=v)
// counts is 0x0102 and the star map is 2, since bit 1 marks y.
gk_obj_t gk_call_method_n_kw_var(bool have_self, size_t counts, const gk_obj_t *args) {
    size_t n_args = counts & 0xff;
    size_t n_kw = (counts >> 8) & 0xff;
    gk_obj_t fun = args[0];
    const gk_obj_t *positional = args + (have_self ? 2 : 1);
    const gk_obj_t *keywords = positional + n_args;
    // The star map sits just after the keyword pairs. Bit i set means that positional operand i is
    // to be spread; a value that is not a small int means that none is.
    gk_obj_t star_map = keywords[2 * n_kw];
    gk_uint_t star_bits = gk_obj_is_small_int(star_map) ? (gk_uint_t)GK_OBJ_SMALL_INT_VALUE(star_map) : 0;

    // Estimate the array from the lengths the operands report.
    int64_t estimate = (int64_t)n_args + 1 + 2 * (int64_t)n_kw;
    // A spread operand was already counted as one slot, so its length adds len - 1. For f(x, *[1,
    // 2, 3], **{'a': 1, 'b': 2}) the estimate starts at 2 + 1 + 2 = 5, gains 2 for the list and 2
    // for the dict, and ends at 9: eight argument slots and one for self.
    for (size_t i = 0; i < n_args; i++) {
        if (star_bits & (gk_uint_t(1) << i)) {
            gk_obj_t len = gk_obj_len_maybe(positional[i]);
            if (len != GK_OBJ_NULL && gk_obj_is_small_int(len)) {
                estimate += GK_OBJ_SMALL_INT_VALUE(len) - 1;
            }
        }
    }
    for (size_t k = 0; k < n_kw; k++) {
        // A null key marks a ** operand, whose mapping is in the value slot. Mappings that are not
        // exact dicts add nothing to the estimate, and the array grows when they are spread.
        if (keywords[2 * k] == GK_OBJ_NULL && gk_obj_is_exact_type(keywords[2 * k + 1], &gk_type_dict)) {
            estimate += 2 * ((int64_t)gk_obj_dict_len(keywords[2 * k + 1]) - 1);
        }
    }
    spread_args array;
    // The estimate need not be right: reserve grows the array when it is too low. It is kept at 1
    // or more so that doubling has something to start from.
    array.alloc = estimate < 1 ? 1 : (size_t)estimate;
    array.items = static_cast<gk_obj_t *>(gk_pystack_alloc(m_mul_size(array.alloc, sizeof(gk_obj_t))));
    array.count = 0;
    // Self goes in first and counts as an ordinary positional argument from here on, so
    // n_positional includes it.
    if (have_self) {
        array.push(args[1]);
    }
    for (size_t i = 0; i < n_args; i++) {
        if (star_bits & (gk_uint_t(1) << i)) {
            spread_positional(&array, positional[i]);
        } else {
            array.push(positional[i]);
        }
    }
    // Must be taken before the first keyword is pushed: it marks where the pairs start, and the
    // pair count passed to the call is half of what follows.
    size_t n_positional = array.count;
    array.reserve(2 * n_kw);
    for (size_t k = 0; k < n_kw; k++) {
        if (keywords[2 * k] == GK_OBJ_NULL) {
            spread_keywords(&array, keywords[2 * k + 1]);
        } else {
            array.push_keyword(keywords[2 * k], keywords[2 * k + 1]);
        }
    }
    gk_obj_t result = gk_call_function_n_kw(fun, n_positional, (array.count - n_positional) / 2, array.items);
    // The array is freed through array.items, and only after the call, because the callee reads
    // its arguments from it.
    gk_pystack_free(array.items);
    return result;
}

// ---------------------------------------------------------------------------
// Attributes.

namespace {

// A native method fetched from its class: calling it checks the type of the
// first argument.
struct checked_fun_t {
    gk_obj_base_t base;
    const gk_obj_type_t *type;
    gk_obj_t fun;
};

// Checks the first argument before running the native function, which works on the native layout
// and cannot take just any object. The exact type passes as it is, an instance of a derived class
// is replaced by its native part, and anything else raises TypeError. With no arguments there is
// nothing to check and the function is called directly.
gk_obj_t checked_fun_call(gk_obj_t self_in, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    checked_fun_t *self = gk_obj_cast<checked_fun_t>(self_in);
    if (n_args > 0) {
        const gk_obj_type_t *arg_type = gk_obj_get_type(args[0]);
        // An instance of a class deriving from the type passes its native part.
        gk_obj_t native = arg_type != self->type ? gk_obj_cast_to_native_base(args[0], self->type) : GK_OBJ_NULL;
        if (native != GK_OBJ_NULL) {
            // A derived object has a native part that must have been set up before a native method
            // may use it; this is asserted before the part is passed on.
            gk_obj_assert_native_inited(native);
            size_t n = n_args + 2 * n_kw;
            // The caller's array is const, so the replaced first argument needs a copy. Its size
            // must include both slots of each keyword pair: 2 positional arguments and 1 keyword
            // make 4 slots.
            gk_obj_t *copy = static_cast<gk_obj_t *>(m_malloc(n * sizeof(gk_obj_t)));
            copy[0] = native;
            for (size_t i = 1; i < n; ++i) {
                copy[i] = args[i];
            }
            return gk_call_function_n_kw(self->fun, n_args, n_kw, copy);
        }
        if (arg_type != self->type) {
            gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("%q must be of type %q, not %q"),
                (qstr)GK_QSTR_self, (qstr)self->type->name, (qstr)arg_type->name);
        }
    }
    return gk_call_function_n_kw(self->fun, n_args, n_kw, args);
}

} // namespace

// GK_TYPE_FLAG_BINDS_SELF without GK_TYPE_FLAG_BUILTIN_FUN means that a checked function stored in
// a class takes the last binding branch of gk_convert_member_lookup and receives the instance as
// self.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_checked_fun, GK_QSTR_function, GK_TYPE_FLAG_BINDS_SELF,
    call, checked_fun_call);

// The wrapper types of class bodies live with the classes; weak until they
// are linked (their addresses are then null and never match).
extern const gk_obj_type_t gk_type_staticmethod __attribute__((weak));
extern const gk_obj_type_t gk_type_classmethod __attribute__((weak));
extern const gk_obj_type_t gk_type_property __attribute__((weak));

namespace {
// staticmethod and classmethod objects: the wrapped function.
struct wrapped_fun_t {
    // Lookups cast staticmethod and classmethod objects to this struct, so its fields must match
    // the layout those objects are created with. The same holds for property_view_t.
    gk_obj_base_t base;
    gk_obj_t fun;
};
// property objects: getter, setter, deleter (None when absent).
struct property_view_t {
    gk_obj_base_t base;
    gk_obj_t proxy[3];
};
} // namespace

// Turns a raw class member into a (function, self) pair in `dest`. Several branches write dest[0]
// alone, so the caller must set both slots to null first; a null dest[1] then means that there is
// no self to pass. A null `self` means the member was fetched from the class and not from an
// instance.
void gk_convert_member_lookup(gk_obj_t self, const gk_obj_type_t *type, gk_obj_t member, gk_obj_t *dest) {
    const gk_obj_type_t *member_type = gk_obj_get_type(member);
    if (member_type->flags & GK_TYPE_FLAG_BINDS_SELF) {
        bool builtin = (member_type->flags & GK_TYPE_FLAG_BUILTIN_FUN) != 0;
        // A built-in function stored in a class written in Python gets no self, so calling it
        // through an instance passes just the written arguments.
        if (builtin && gk_obj_is_instance_type(type)) {
            dest[0] = member;
        } else if (builtin && self == GK_OBJ_NULL && type != &gk_type_object) {
            checked_fun_t *checked = gk_obj_malloc(checked_fun_t, &gk_type_checked_fun);
            checked->type = type;
            checked->fun = member;
            dest[0] = GK_OBJ_FROM_PTR(checked);
        } else {
            dest[0] = member;
            dest[1] = self;
        }
        return;
    }
    if (member_type == &gk_type_staticmethod) {
        dest[0] = gk_obj_cast<const wrapped_fun_t>(member)->fun;
        return;
    }
    // A class method receives the class it was reached through. For an instance that is the
    // instance's own type, so a call through a subclass instance passes the subclass; if self is
    // already a type it is passed as it is.
    if (member_type == &gk_type_classmethod) {
        dest[0] = gk_obj_cast<const wrapped_fun_t>(member)->fun;
        if (self == GK_OBJ_NULL) {
            dest[1] = GK_OBJ_FROM_PTR(type);
        } else if (gk_obj_is_type_obj(self)) {
            dest[1] = self;
        } else {
            dest[1] = GK_OBJ_FROM_PTR(gk_obj_get_type(self));
        }
        return;
    }
    // For native types the getter runs at once and its result becomes the attribute. For a Python
    // class, or when fetched from the class with no self, the property object itself is returned
    // through the last line.
    if (member_type == &gk_type_property && self != GK_OBJ_NULL && !gk_obj_is_instance_type(type)) {
        gk_obj_t getter = gk_obj_cast<const property_view_t>(member)->proxy[0];
        if (getter == gk_const_none) {
            gk_raise_AttributeError(GK_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = gk_call_function_1(getter, self);
        return;
    }
    dest[0] = member;
}

// Looks an attribute up without raising when it is absent: dest[0] stays null. On success dest[0]
// is the value or function, and dest[1] is self if the call needs one. User code such as a
// property getter may run and raise, and those exceptions do pass through.
void gk_load_method_maybe(gk_obj_t obj, qstr attr, gk_obj_t *dest) {
    dest[0] = GK_OBJ_NULL;
    dest[1] = GK_OBJ_NULL;
    const gk_obj_type_t *type = gk_obj_get_type(obj);
    if (attr == GK_QSTR___class__) {
        dest[0] = GK_OBJ_FROM_PTR(type);
        return;
    }
    // A native iterator's __next__ is the built-in next() with it as self.
    if (attr == GK_QSTR___next__ && (type->flags & GK_TYPE_FLAG_ITER_MASK) != 0 &&
        (type->flags & GK_TYPE_FLAG_ITER_MASK) != GK_TYPE_FLAG_ITER_IS_STREAM) {
        dest[0] = GK_OBJ_FROM_PTR(&gk_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (GK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        GK_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // An attr slot has the final word, even when it found nothing, unless it puts the sentinel
        // in dest[1]. That asks for the search of locals_dict below, and the mark must be cleared
        // so that it is not taken for a self.
        if (dest[1] != GK_OBJ_SENTINEL) {
            return;
        }
        dest[1] = GK_OBJ_NULL;
    }
    if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        gk_obj_dict_t *locals_dict = const_cast<gk_obj_dict_t *>(GK_OBJ_TYPE_GET_SLOT(type, locals_dict));
        gk_map_elem_t *elem = gk_map_lookup(&locals_dict->map, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP);
        if (elem != nullptr) {
            // A property in a native type's dictionary counts as absent unless the type declares
            // GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS; without that flag its getter is not run.
            if (gk_obj_is_exact_type(elem->value, &gk_type_property) &&
                !(type->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
                return;
            }
            gk_convert_member_lookup(obj, type, elem->value, dest);
        }
    }
}

void gk_load_method_protected(gk_obj_t obj, qstr attr, gk_obj_t *dest, bool catch_all) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    // With catch_all false, only AttributeError is turned into "absent"; any other exception
    // continues to the caller unchanged. The two slots are then cleared because the lookup may
    // have filled one before it raised.
    if (!catch_all && !gk_obj_exception_match(nlr.ret_val, &gk_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
    dest[0] = GK_OBJ_NULL;
    dest[1] = GK_OBJ_NULL;
}

void gk_load_method(gk_obj_t obj, qstr attr, gk_obj_t *dest) {
    gk_load_method_maybe(obj, attr, dest);
    if (dest[0] != GK_OBJ_NULL) {
        return;
    }
    // A type object is reported by its own name; otherwise the message would only say that a
    // 'type' object lacks the attribute.
    if (gk_obj_is_type_obj(obj)) {
        gk_raise_msg_varg(&gk_type_AttributeError,
            GK_ERROR_TEXT("type object '%q' has no attribute '%q'"),
            (qstr)gk_obj_cast<gk_obj_type_t>(obj)->name, attr);
    }
    gk_raise_msg_varg(&gk_type_AttributeError, GK_ERROR_TEXT("'%s' object has no attribute '%q'"),
        gk_obj_get_type_str(obj), attr);
}

// Stores an attribute, or deletes it when `value` is null. A type with an attr slot must handle
// everything itself: if the slot declines, the class dictionary is not searched for a property and
// AttributeError follows.
void gk_store_attr(gk_obj_t obj, qstr attr, gk_obj_t value) {
    const gk_obj_type_t *type = gk_obj_get_type(obj);
    if (GK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The sentinel in dest[0] tells the slot that this is a store or delete and not a load.
        // The slot reports success by setting dest[0] to null.
        gk_obj_t dest[2] = {GK_OBJ_SENTINEL, value};
        GK_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == GK_OBJ_NULL) {
            return;
        }
    } else if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        gk_obj_dict_t *locals_dict = const_cast<gk_obj_dict_t *>(GK_OBJ_TYPE_GET_SLOT(type, locals_dict));
        gk_map_elem_t *elem = gk_map_lookup(&locals_dict->map, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP);
        if (elem != nullptr && gk_obj_is_exact_type(elem->value, &gk_type_property)) {
            const property_view_t *prop = gk_obj_cast<const property_view_t>(elem->value);
            // Entry 1 is the setter and entry 2 the deleter. If the one needed is None, the
            // property is read-only or cannot be deleted, and control drops to the AttributeError
            // at the end.
            gk_obj_t accessor = prop->proxy[value != GK_OBJ_NULL ? 1 : 2];
            if (accessor != gk_const_none) {
                if (value != GK_OBJ_NULL) {
                    gk_call_function_2(accessor, obj, value);
                } else {
                    gk_call_function_1(accessor, obj);
                }
                return;
            }
        }
    }
    gk_raise_msg_varg(&gk_type_AttributeError, GK_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---------------------------------------------------------------------------
// Iteration.

namespace {

// The iterator of objects that only have __getitem__: calls it with 0, 1, 2...
// until it raises IndexError or StopIteration.
struct getitem_it_t {
    gk_obj_base_t base;
    gk_obj_t getitem[2]; // method and self, as loaded
    gk_int_t index;
};
// gk_getiter builds this iterator in a gk_obj_iter_buf_t supplied by its caller, so a larger
// struct would write past that buffer.
static_assert(sizeof(getitem_it_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t getitem_it_iternext(gk_obj_t self_in) {
    getitem_it_t *self = gk_obj_cast<getitem_it_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t args[3] = {self->getitem[0], self->getitem[1], GK_OBJ_NEW_SMALL_INT(self->index)};
        gk_obj_t item = gk_call_method_n_kw(1, 0, args);
        // The index moves on only after a successful call, so an iterator that has ended asks for
        // the same index again on the next try.
        self->index++;
        nlr_pop();
        return item;
    }
    gk_obj_t exc = nlr.ret_val;
    // The end of the sequence is signalled by an exception, which becomes the stop marker here.
    // Other exceptions are real errors and are raised again.
    if (gk_obj_exception_match(exc, &gk_type_IndexError) || gk_obj_exception_match(exc, &gk_type_StopIteration)) {
        return GK_OBJ_STOP_ITERATION;
    }
    nlr_jump(exc);
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_getitem_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, getitem_it_iternext);

} // namespace

// Finds an iterator in three steps: the object itself if it is its own iterator, then the type's
// get-iterator function, then __getitem__ with rising indexes. The result may live inside
// iter_buf, so a caller's buffer must last as long as the iterator. Pass null when the iterator
// has to outlive the caller's frame, and a heap buffer is used.
gk_obj_t gk_getiter(gk_obj_t o, gk_obj_iter_buf_t *iter_buf) {
    const gk_obj_type_t *type = gk_obj_get_type(o);
    unsigned iter_kind = type->flags & GK_TYPE_FLAG_ITER_MASK;
    if (iter_kind == GK_TYPE_FLAG_ITER_IS_ITERNEXT || iter_kind == GK_TYPE_FLAG_ITER_IS_STREAM) {
        return o;
    }
    if (GK_OBJ_TYPE_HAS_SLOT(type, iter)) {
        gk_getiter_fun_t getiter = iter_kind == GK_TYPE_FLAG_ITER_IS_CUSTOM
            ? GK_OBJ_TYPE_GET_SLOT(type, iter).custom->getiter
            : GK_OBJ_TYPE_GET_SLOT(type, iter).getiter;
        if (getiter != nullptr) {
            if (iter_buf == nullptr) {
                iter_buf = m_new_obj(gk_obj_iter_buf_t);
            }
            gk_obj_t iter = getiter(o, iter_buf);
            // A null answer is not an error yet: the object may still be iterable through
            // __getitem__.
            if (iter != GK_OBJ_NULL) {
                return iter;
            }
        }
    }
    gk_obj_t getitem[2];
    gk_load_method_maybe(o, GK_QSTR___getitem__, getitem);
    if (getitem[0] != GK_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(gk_obj_iter_buf_t);
        }
        getitem_it_t *it = reinterpret_cast<getitem_it_t *>(iter_buf);
        it->base.type = &gk_type_getitem_it;
        it->getitem[0] = getitem[0];
        it->getitem[1] = getitem[1];
        it->index = 0;
        return GK_OBJ_FROM_PTR(it);
    }
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

namespace {

// The next function of a native iterator, or null for iterators written in
// Python (reached through __next__).
gk_iternext_fun_t native_iternext(const gk_obj_type_t *type) {
    unsigned iter_kind = type->flags & GK_TYPE_FLAG_ITER_MASK;
    if (iter_kind == GK_TYPE_FLAG_ITER_IS_STREAM) {
        return gk_stream_unbuffered_iter;
    }
    if (!GK_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    if (iter_kind == GK_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return GK_OBJ_TYPE_GET_SLOT(type, iter).iternext;
    }
    if (iter_kind == GK_TYPE_FLAG_ITER_IS_CUSTOM) {
        return GK_OBJ_TYPE_GET_SLOT(type, iter).custom->iternext;
    }
    return nullptr;
}

[[noreturn]] void raise_not_an_iterator(gk_obj_t iter) {
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("'%q' object isn't an iterator"),
        gk_obj_get_type_qstr(iter));
}

} // namespace

// The variant for callers that can handle StopIteration as an exception: a Python __next__ may
// raise it through this function. Native iterators still return the stop marker.
gk_obj_t gk_iternext_allow_raise(gk_obj_t iter) {
    gk_cstack_check();
    gk_iternext_fun_t next = native_iternext(gk_obj_get_type(iter));
    if (next != nullptr) {
        // Cleared before each native step so that a value left by an earlier iterator is not taken
        // for this one's return value when it stops.
        GK_STATE_THREAD(stop_iteration_arg) = GK_OBJ_NULL;
        return next(iter);
    }
    gk_obj_t dest[2];
    gk_load_method_maybe(iter, GK_QSTR___next__, dest);
    if (dest[0] == GK_OBJ_NULL) {
        raise_not_an_iterator(iter);
    }
    return gk_call_method_n_kw(0, 0, dest);
}

// Callers can rely on the stop marker for both native and Python iterators. To do this for a
// Python __next__ the call is guarded by an nlr frame, which the native path does not need.
gk_obj_t gk_iternext(gk_obj_t iter) {
    gk_cstack_check();
    gk_iternext_fun_t next = native_iternext(gk_obj_get_type(iter));
    if (next != nullptr) {
        GK_STATE_THREAD(stop_iteration_arg) = GK_OBJ_NULL;
        return next(iter);
    }
    gk_obj_t dest[2];
    gk_load_method_maybe(iter, GK_QSTR___next__, dest);
    if (dest[0] == GK_OBJ_NULL) {
        raise_not_an_iterator(iter);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t item = gk_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return item;
    }
    gk_obj_t exc = nlr.ret_val;
    if (gk_obj_exception_match(exc, &gk_type_StopIteration)) {
        // The value carried by StopIteration is the iterator's return value. It is kept in the
        // thread state because the stop marker has no room for it.
        GK_STATE_THREAD(stop_iteration_arg) = gk_obj_exception_get_value(exc);
        return GK_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

// ---------------------------------------------------------------------------
// Unpacking.

void gk_unpack_sequence(gk_obj_t seq, size_t n, gk_obj_t *items) {
    if (gk_obj_is_exact_type(seq, &gk_type_tuple) || gk_obj_is_exact_type(seq, &gk_type_list)) {
        size_t len;
        gk_obj_t *seq_items;
        gk_obj_get_array(seq, &len, &seq_items);
        if (len < n) {
            gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("need more than %d values to unpack"), (int)len);
        }
        if (len > n) {
            gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("too many values to unpack (expected %d)"), (int)n);
        }
        // Values are stored in reverse, so the first one ends in the highest slot: unpacking (1,
        // 2, 3) gives items = {3, 2, 1}. Both paths of this function must keep that order.
        for (size_t i = 0; i < n; i++) {
            items[i] = seq_items[n - 1 - i];
        }
        return;
    }
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n; i++) {
        gk_obj_t item = gk_iternext(iter);
        if (item == GK_OBJ_STOP_ITERATION) {
            gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("need more than %d values to unpack"), (int)i);
        }
        items[n - 1 - i] = item;
    }
    // One step past the last wanted value is the only way to notice a surplus. That extra item is
    // taken from the iterator even though the unpacking then fails.
    if (gk_iternext(iter) != GK_OBJ_STOP_ITERATION) {
        gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("too many values to unpack (expected %d)"), (int)n);
    }
}

// Unpacks with one starred target. The low byte of `counts` is the number of targets before the
// star and the next byte the number after it; `items` needs before + after + 1 slots. For a, *b, c
// = [1, 2, 3, 4] counts is 0x0101 and items becomes {4, [2, 3], 1}, in reverse order as in
// gk_unpack_sequence.
void gk_unpack_ex(gk_obj_t seq, size_t counts, gk_obj_t *items) {
    size_t before = counts & 0xff;
    size_t after = (counts >> 8) & 0xff;
    if (gk_obj_is_exact_type(seq, &gk_type_tuple) || gk_obj_is_exact_type(seq, &gk_type_list)) {
        size_t len;
        gk_obj_t *seq_items;
        gk_obj_get_array(seq, &len, &seq_items);
        if (len < before + after) {
            gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("need more than %d values to unpack"), (int)len);
        }
        for (size_t i = 0; i < after; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[after] = gk_obj_new_list(len - before - after, seq_items + before);
        for (size_t i = 0; i < before; i++) {
            items[after + 1 + i] = seq_items[before - 1 - i];
        }
        return;
    }
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(seq, &iter_buf);
    for (size_t i = 0; i < before; i++) {
        gk_obj_t item = gk_iternext(iter);
        if (item == GK_OBJ_STOP_ITERATION) {
            gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("need more than %d values to unpack"), (int)i);
        }
        // The leading values go above the list slot, first value highest: with one target on each
        // side, the first value lands in items[2].
        items[after + before - i] = item;
    }
    // How many items follow is unknown until the iterator ends, so all of them are collected and
    // the trailing targets are split off afterwards. An endless iterator never gets past this
    // loop.
    gk_obj_t rest = gk_obj_new_list(0, nullptr);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        gk_obj_list_append(rest, item);
    }
    size_t rest_len;
    gk_obj_t *rest_items;
    gk_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < after) {
        gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("need more than %d values to unpack"),
            (int)(before + rest_len));
    }
    for (size_t i = 0; i < after; i++) {
        items[i] = rest_items[rest_len - 1 - i];
    }
    // The trailing values must be copied out before the list is shortened. With [2, 3, 4]
    // collected and one target after the star, 4 goes to items[0] and the list becomes [2, 3].
    gk_obj_list_set_len(rest, rest_len - after);
    items[after] = rest;
}

// ---------------------------------------------------------------------------
// Names and scopes.

namespace {

gk_obj_t dict_lookup(gk_obj_dict_t *dict, qstr q) {
    gk_map_elem_t *elem = gk_map_lookup(&dict->map, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP);
    return elem != nullptr ? elem->value : GK_OBJ_NULL;
}

// Slots of the built-in module's constant table found by name. The table
// never changes, so a remembered slot stays right; a name absent from it is
// not remembered (an uncommon, erroring path).
struct builtin_slot_t {
    qstr q;
    const gk_map_elem_t *elem;
};
constexpr size_t builtin_slots_size = 32;
// Direct-mapped: a name has one possible slot, q % 32, so names 5 and 37 replace each other.
// Static storage starts zeroed, and a null elem marks an unused slot.
builtin_slot_t builtin_slots[builtin_slots_size];

} // namespace

const gk_map_elem_t *gk_builtin_elem(qstr q);

namespace {

// The override dictionary, then the built-in module; null when absent.
gk_obj_t builtin_lookup(qstr q) {
    // The override dictionary is asked on each lookup and its answers are not remembered, so a
    // replaced built-in takes effect at once.
    gk_obj_dict_t *over = GK_STATE_VM(gk_module_builtins_override_dict);
    if (over != nullptr) {
        gk_obj_t v = dict_lookup(over, q);
        if (v != GK_OBJ_NULL) {
            return v;
        }
    }
    const gk_map_elem_t *elem = gk_builtin_elem(q);
    return elem != nullptr ? elem->value : GK_OBJ_NULL;
}

// Names recently found absent from a globals dictionary (a built-in's name
// looked up from a function). An entry holds while no map has gained a key
// since it was made (gk_map_key_epoch); the dictionary is only compared, and
// one freed and replaced at the same address gets its keys by counted steps.
struct global_miss_t {
    const gk_obj_dict_t *globals;
    qstr q;
    uint64_t epoch;
};
constexpr size_t global_misses_size = 16;
global_miss_t global_misses[global_misses_size];

void dict_delete(gk_obj_dict_t *dict, qstr q) {
    // The lookup removes the entry and returns null when there was none, so deleting an unknown
    // name raises KeyError with that name.
    if (gk_map_lookup(&dict->map, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        gk_raise_type_arg(&gk_type_KeyError, GK_OBJ_NEW_QSTR(q));
    }
}

} // namespace

const gk_map_elem_t *gk_builtin_elem(qstr q) {
    builtin_slot_t &slot = builtin_slots[q % builtin_slots_size];
    // The null test is needed as well as the name test, because a zeroed slot would seem to match
    // a qstr of 0. A failed search leaves the slot's old content in place.
    if (slot.q != q || slot.elem == nullptr) {
        gk_map_elem_t *elem = gk_map_lookup(&gk_module_builtins_globals.map, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP);
        if (elem == nullptr) {
            return nullptr;
        }
        slot = {q, elem};
    }
    return slot.elem;
}

// Searches the globals, then the built-ins, cheapest step first. For `len` the first call searches
// the globals, finds nothing and records the miss; later calls go straight to builtin_lookup. Once
// a key is added to a map the epoch differs, the record no longer holds and the globals are
// searched again, so a new global named len is found.
gk_obj_t gk_load_global(qstr q) {
    gk_obj_dict_t *globals = GK_STATE_THREAD(dict_globals);
    if (gk_map_elem_t *elem = gk_map_cache_probe(&globals->map, GK_OBJ_NEW_QSTR(q))) {
        return elem->value;
    }
    global_miss_t &miss = global_misses[q % global_misses_size];
    // All three fields must agree: the slot is shared by names with the same remainder, and the
    // same name may be present in another module's globals.
    if (miss.q != q || miss.globals != globals || miss.epoch != gk_map_key_epoch) {
        // Taken before the search: a key comparison that runs user code and
        // adds keys leaves the entry stale at once.
        uint64_t epoch = gk_map_key_epoch;
        gk_map_elem_t *elem = gk_map_lookup_search(&globals->map, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
        miss = {globals, q, epoch};
    }
    gk_obj_t v = builtin_lookup(q);
    if (v == GK_OBJ_NULL) {
        gk_raise_msg_varg(&gk_type_NameError, GK_ERROR_TEXT("name '%q' isn't defined"), q);
    }
    return v;
}

gk_obj_t gk_load_name(qstr q) {
    gk_obj_dict_t *locals = GK_STATE_THREAD(dict_locals);
    // At module level both pointers name the same dictionary, and gk_load_global searches it
    // anyway, so the separate search is skipped.
    if (locals != GK_STATE_THREAD(dict_globals)) {
        gk_obj_t v = dict_lookup(locals, q);
        if (v != GK_OBJ_NULL) {
            return v;
        }
    }
    return gk_load_global(q);
}

void gk_store_name(qstr q, gk_obj_t value) {
    gk_obj_dict_store(GK_OBJ_FROM_PTR(GK_STATE_THREAD(dict_locals)), GK_OBJ_NEW_QSTR(q), value);
}

void gk_store_global(qstr q, gk_obj_t value) {
    gk_obj_dict_store(GK_OBJ_FROM_PTR(GK_STATE_THREAD(dict_globals)), GK_OBJ_NEW_QSTR(q), value);
}

void gk_delete_name(qstr q) { dict_delete(GK_STATE_THREAD(dict_locals), q); }

void gk_delete_global(qstr q) { dict_delete(GK_STATE_THREAD(dict_globals), q); }

// Goes straight to the built-ins, so a global named __build_class__ has no effect on class
// statements, while an entry in the override dictionary does.
gk_obj_t gk_load_build_class() {
    gk_obj_t f = builtin_lookup(GK_QSTR___build_class__);
    if (f == GK_OBJ_NULL) {
        gk_raise_msg_varg(&gk_type_NameError, GK_ERROR_TEXT("name '%q' isn't defined"), GK_QSTR___build_class__);
    }
    return f;
}

// ---------------------------------------------------------------------------
// Attributes that need a bound method, super, import, resumption.

// Bound methods live with the function objects; weak until they are linked.
gk_obj_t gk_obj_new_bound_meth(gk_obj_t meth, gk_obj_t self) __attribute__((weak));

namespace {
gk_obj_t bound_method(gk_obj_t meth, gk_obj_t self) {
    // The function is declared weak, so its address is null when nothing defines it. The test must
    // come before the call, which would otherwise jump to address 0.
    if (gk_obj_new_bound_meth == nullptr) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("bound methods not available"));
    }
    return gk_obj_new_bound_meth(meth, self);
}
} // namespace

// Unlike gk_load_method this returns a single object, so a function that needs self is wrapped
// together with it in a bound method.
gk_obj_t gk_load_attr(gk_obj_t obj, qstr attr) {
    gk_obj_t dest[2];
    gk_load_method(obj, attr, dest);
    if (dest[1] == GK_OBJ_NULL) {
        return dest[0];
    }
    return bound_method(dest[0], dest[1]);
}

// On entry slots[0] is called with slots[1] and slots[2] to make the super object. On return
// slots[0] and slots[1] hold the method and its self, ready for a method call; slots[2] is left as
// it was.
void gk_load_super_method(qstr attr, gk_obj_t *slots) {
    gk_obj_t sup = gk_call_function_2(slots[0], slots[1], slots[2]);
    gk_load_method(sup, attr, slots);
}

gk_obj_t gk_import_name(qstr name, gk_obj_t from_list, gk_obj_t level) {
    gk_obj_t import = builtin_lookup(GK_QSTR___import__);
    gk_obj_t args[5] = {GK_OBJ_NEW_QSTR(name), GK_OBJ_FROM_PTR(GK_STATE_THREAD(dict_globals)), gk_const_none,
                        from_list, level};
    // Unless __import__ has been replaced, the default implementation is called directly with the
    // same five arguments, without going through the function object.
    if (import == GK_OBJ_NULL || import == GK_OBJ_FROM_PTR(&gk_builtin___import___obj)) {
        return gk_builtin___import___default(5, args);
    }
    return gk_call_function_n_kw(import, 5, 0, args);
}

gk_obj_t gk_import_from(gk_obj_t module, qstr name) {
    gk_obj_t dest[2];
    gk_load_method_maybe(module, name, dest);
    // A member that comes with a self is turned into a bound method, since the importing code
    // receives a single object.
    if (dest[1] != GK_OBJ_NULL) {
        return bound_method(dest[0], dest[1]);
    }
    if (dest[0] != GK_OBJ_NULL) {
        return dest[0];
    }
    gk_obj_t path[2];
    gk_load_method_maybe(module, GK_QSTR___path__, path);
    // Only packages have __path__. For them a missing name may be a submodule that is not loaded
    // yet, so the full dotted name is imported: package a.b and name c give "a.b.c".
    if (path[0] != GK_OBJ_NULL) {
        gk_obj_t pkg_name = gk_load_attr(module, GK_QSTR___name__);
        size_t pkg_len;
        const char *pkg = gk_obj_str_get_data(pkg_name, &pkg_len);
        size_t name_len;
        const char *sub = reinterpret_cast<const char *>(qstr_data(name, &name_len));
        char *full = static_cast<char *>(gk_pystack_alloc(pkg_len + 1 + name_len));
        memcpy(full, pkg, pkg_len);
        full[pkg_len] = '.';
        memcpy(full + pkg_len + 1, sub, name_len);
        // The buffer has no terminating zero, so the length is passed. The name is interned before
        // the buffer goes back to the pystack.
        qstr q = qstr_from_strn(full, pkg_len + 1 + name_len);
        gk_pystack_free(full);
        // In Python's import protocol a true from_list asks for the submodule itself and not the
        // top-level package, and level 0 makes the name absolute.
        return gk_import_name(q, gk_const_true, GK_OBJ_NEW_SMALL_INT(0));
    }
    gk_raise_msg_varg(&gk_type_ImportError, GK_ERROR_TEXT("can't import name %q"), name);
}

void gk_import_all(gk_obj_t module) {
    // Whatever __import__ or sys.modules hands over may carry any __dict__
    // (a dict subclass gives its dict part).
    gk_obj_t globals = gk_load_attr(module, GK_QSTR___dict__);
    if (!gk_obj_is_dict_or_ordereddict(globals) && gk_obj_is_obj(globals)) {
        gk_obj_t native = gk_obj_cast_to_native_base(globals, &gk_type_dict);
        // If there is no dict part the original object is kept, so that the TypeError below names
        // its real type.
        globals = native != GK_OBJ_NULL ? native : globals;
    }
    if (!gk_obj_is_dict_or_ordereddict(globals)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR___dict__, GK_QSTR_dict,
                                gk_obj_get_type_qstr(globals));
    }
    gk_map_t *map = gk_obj_dict_get_map(globals);
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!gk_map_slot_is_filled(map, i)) {
            continue;
        }
        gk_map_elem_t *elem = &map->table[i];
        // Only qstr keys are considered, and a leading underscore keeps a name private to its
        // module. The rest are stored in the current locals, replacing names already there.
        if (gk_obj_is_qstr(elem->key)) {
            const char *s = qstr_str(GK_OBJ_QSTR_VALUE(elem->key));
            if (s[0] != '_') {
                gk_store_name(GK_OBJ_QSTR_VALUE(elem->key), elem->value);
            }
        }
    }
}

// Advances the target of a delegation by one step. A non-null throw_value is to be thrown into it;
// otherwise send_value is sent, with None meaning a plain next. The returned kind says how to read
// *ret_val: a yielded item, a final value or an exception to raise. Exceptions raised by the
// methods called here are not caught.
gk_vm_return_kind_t gk_resume(gk_obj_t self, gk_obj_t send_value, gk_obj_t throw_value, gk_obj_t *ret_val) {
    const gk_obj_type_t *type = gk_obj_get_type(self);
    if (type == &gk_type_gen_instance || type == &gk_type_coro_instance) {
        return gk_obj_gen_resume(self, send_value, throw_value, ret_val);
    }
    // The quick path for native iterators, which have no use for a sent value. Their stop marker
    // ends the delegation, with the saved return value or None as its result.
    if (send_value == gk_const_none && throw_value == GK_OBJ_NULL &&
        (type->flags & GK_TYPE_FLAG_ITER_MASK) != 0 && (type->flags & GK_TYPE_FLAG_INSTANCE_TYPE) == 0) {
        GK_STATE_THREAD(stop_iteration_arg) = GK_OBJ_NULL;
        gk_obj_t item = gk_iternext_allow_raise(self);
        if (item != GK_OBJ_STOP_ITERATION) {
            *ret_val = item;
            return GK_VM_RETURN_YIELD;
        }
        gk_obj_t arg = GK_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg != GK_OBJ_NULL ? arg : gk_const_none;
        return GK_VM_RETURN_NORMAL;
    }
    gk_obj_t dest[3];
    if (throw_value == GK_OBJ_NULL) {
        // Sending None to something that is no generator means next(). If there is no __next__, or
        // a real value is sent, the object must have a send method, and gk_load_method raises
        // AttributeError if it has not.
        if (send_value == gk_const_none) {
            gk_load_method_maybe(self, GK_QSTR___next__, dest);
            if (dest[0] != GK_OBJ_NULL) {
                *ret_val = gk_call_method_n_kw(0, 0, dest);
                return GK_VM_RETURN_YIELD;
            }
        }
        gk_load_method(self, GK_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = gk_call_method_n_kw(1, 0, dest);
        return GK_VM_RETURN_YIELD;
    }
    // GeneratorExit asks the target to finish, so close() is called and the step counts as a
    // normal end. Other exceptions go to throw(), whose result counts as a yielded item. A target
    // without the method gets neither, and the exception is handed back below.
    if (gk_obj_exception_match(throw_value, &gk_type_GeneratorExit)) {
        gk_load_method_maybe(self, GK_QSTR_close, dest);
        if (dest[0] != GK_OBJ_NULL) {
            *ret_val = gk_call_method_n_kw(0, 0, dest);
            return GK_VM_RETURN_NORMAL;
        }
    } else {
        gk_load_method_maybe(self, GK_QSTR_throw, dest);
        if (dest[0] != GK_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = gk_call_method_n_kw(1, 0, dest);
            return GK_VM_RETURN_YIELD;
        }
    }
    // StopIteration leaving a generator would look like a normal end to the code that drives it,
    // so it is replaced by RuntimeError, as Python does.
    if (gk_obj_exception_match(throw_value, &gk_type_StopIteration)) {
        *ret_val = gk_obj_new_exception_msg(&gk_type_RuntimeError, GK_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = gk_make_raise_obj(throw_value);
    }
    return GK_VM_RETURN_EXCEPTION;
}

// ---------------------------------------------------------------------------
// Running source text.

namespace {
// Runs on the normal exit and when an exception unwinds. The callback is registered by the address
// of the node's `callback` member, so the cast needs that member to be first in the node.
void restore_scopes(void *ctx) {
    auto *node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    GK_STATE_THREAD(dict_globals) = node->globals;
    GK_STATE_THREAD(dict_locals) = node->locals;
}
} // namespace

// Compiles the text and, when `globals` is given, runs it in those scopes and returns the result.
// With null globals nothing is run and the compiled function is returned. A null dictionary leaves
// the current one in place.
gk_obj_t gk_parse_compile_execute(gk_lexer_t *lex, gk_parse_input_kind_t input_kind, gk_obj_dict_t *globals,
                                  gk_obj_dict_t *locals) {
    // The old scopes must be saved before the callback is registered and the pointers are changed;
    // from then on an exception in parsing, compiling or running restores them.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = GK_STATE_THREAD(dict_globals);
    ctx.locals = GK_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&ctx.callback, restore_scopes);
    if (globals != nullptr) {
        GK_STATE_THREAD(dict_globals) = globals;
    }
    if (locals != nullptr) {
        GK_STATE_THREAD(dict_locals) = locals;
    }
    // Read before the lexer is handed to gk_parse, so that `lex` is not used after parsing.
    qstr source_name = lex->source_name;
    gk_parse_tree_t tree = gk_parse(lex, input_kind);
    gk_obj_t fun = gk_compile(&tree, source_name, input_kind == GK_PARSE_SINGLE_INPUT);
    gk_obj_t result = fun;
    if (globals != nullptr) {
        result = gk_call_function_0(fun);
    }
    // The node lives in this stack frame, so it must be unlinked before returning; passing true
    // also runs the callback and restores the scopes.
    nlr_pop_jump_callback(true);
    return result;
}
