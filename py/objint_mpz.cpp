// The int type, heap part: arithmetic on mpz values.
//
// A small-int operand becomes a temporary mpz with a 2-digit stack array, so
// mixed operations never allocate for the operand. Every integer result goes
// through int_result, which narrows it to a small int when it fits; only
// pow with three arguments returns its heap record as it is. Results of a
// division carry their digits inside their own block, sized for the work
// and trimmed to the result, so a division allocates nothing else.
#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/mpz.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_int_t *new_int_record() {
    gk_obj_int_t *o = gk_obj_malloc(gk_obj_int_t, &gk_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

// A heap int whose digits follow the record in the same block. The array is
// marked fixed, as it is never grown or freed apart from the record, so only
// results whose size is bounded beforehand go into one: those of machine
// integers and of divisions, whose record also holds the division's working
// copy (see int_divide).
gk_obj_int_t *new_int_with_room(size_t digits) {
    if (digits < 2) {
        digits = 2;
    }
    // The block holds no pointer into the heap (the type is static, the
    // digits its own), so the collector need not scan it.
    gk_obj_int_t *o = static_cast<gk_obj_int_t *>(m_malloc_helper(
        sizeof(gk_obj_int_t) + m_mul_size(digits, sizeof(mpz_dig_t)), M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR));
    o->base.type = &gk_type_int;
    o->mpz.fixed_dig = 1;
    o->mpz.alloc = digits;
    o->mpz.dig = reinterpret_cast<mpz_dig_t *>(o + 1);  // neg and len: 0 in the zero-filled block
    return o;
}

// Hands the unused digits at the end of a new_int_with_room record back to
// the heap (the block shrinks in place).
void trim_room(gk_obj_int_t *o) {
    size_t keep = o->mpz.len < 2 ? 2 : o->mpz.len;
    if (o->mpz.alloc - keep >= 8 &&
        m_realloc_maybe(o, sizeof(gk_obj_int_t) + keep * sizeof(mpz_dig_t), false) != nullptr) {
        o->mpz.alloc = keep;
    }
}

// The mpz of an int object; small ints are written into a stack temporary.
const mpz_t *int_mpz(gk_obj_t o, mpz_t *temp, mpz_dig_t *dig) {
    if (gk_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(temp, dig, MPZ_NUM_DIG_FOR_INT, GK_OBJ_SMALL_INT_VALUE(o));
        return temp;
    }
    return &gk_obj_cast<const gk_obj_int_t>(o)->mpz;
}

// Bits of |z|.
uint64_t magnitude_bits(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return uint64_t(z->len - 1) * MPZ_DIG_SIZE + (32 - __builtin_clz(uint32_t(z->dig[z->len - 1])));
}

// Bits of the result of a ** b or a << b (b >= 0), at least; UINT64_MAX when
// b does not fit 32 bits and the result is not 0 or 1 in magnitude.
uint64_t result_bits_at_least(gk_binary_op_t op, const mpz_t *a, const mpz_t *b) {
    uint64_t bits = magnitude_bits(a);
    if (bits == 0 || (op == GK_BINARY_OP_POWER && bits == 1) || b->len == 0) {
        return bits; // 0, a power of 1 or -1, or nothing to multiply or shift
    }
    if (magnitude_bits(b) > 32) {
        return UINT64_MAX;
    }
    uint64_t n = b->dig[0] | (b->len > 1 ? uint64_t(b->dig[1]) << MPZ_DIG_SIZE : 0);
    // Each factor of a power adds at least bits - 1 bits.
    return op == GK_BINARY_OP_POWER ? (bits - 1) * n + 1 : bits + n;
}

// Raises MemoryError before a power or left shift starts when its result
// cannot fit the heap, grown as far as the port heap allows. A power holds
// at its end the product, both its factors (as big together as the
// product), and below them the holes its freed smaller squares left (as big
// again, at most): three times the result.
void check_result_fits(gk_binary_op_t op, const mpz_t *a, const mpz_t *b) {
    uint64_t bits = result_bits_at_least(op, a, b);
    if (bits < 8 * 1024) {
        return; // a kilobyte: nothing to weigh
    }
    uint64_t bytes = bits / 8;
    uint64_t need = op == GK_BINARY_OP_POWER ? 3 * bytes : bytes;
    if (bits == UINT64_MAX || need > uint64_t(gc_total_bytes()) + gc_get_max_new_split()) {
        m_malloc_fail(bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes));
    }
}

// The value of an integer of at most three digits (below 2^48 in
// magnitude), which 64-bit arithmetic holds with room to spare.
bool narrow_value(const mpz_t *z, int64_t *value) {
    if (z->len > 3) {
        return false;
    }
    int64_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    *value = z->neg ? -v : v;
    return true;
}

// Sums, differences, products and floor divisions of integers just past the
// small range (the product of two small ints, say) in 64-bit arithmetic with
// Python's signs: the same integer the digit routines give, without them.
// Null for wider operands or other operators.
gk_obj_t narrow_binary_op(gk_binary_op_t op, const mpz_t *a, const mpz_t *b) {
    int64_t x, y, r;
    if (!narrow_value(a, &x) || !narrow_value(b, &y)) {
        return GK_OBJ_NULL;
    }
    switch (op) {
        case GK_BINARY_OP_ADD:
            r = x + y;
            break;
        case GK_BINARY_OP_SUBTRACT:
            r = x - y;
            break;
        case GK_BINARY_OP_MULTIPLY:
            if (__builtin_mul_overflow(x, y, &r)) {
                return GK_OBJ_NULL;
            }
            break;
        case GK_BINARY_OP_FLOOR_DIVIDE:
        case GK_BINARY_OP_MODULO: {
            if (y == 0) {
                return GK_OBJ_NULL;  // the general path raises
            }
            int64_t q = x / y, m = x % y;
            if (m != 0 && ((m < 0) != (y < 0))) {
                q -= 1;
                m += y;
            }
            r = op == GK_BINARY_OP_FLOOR_DIVIDE ? q : m;
            break;
        }
        default:
            return GK_OBJ_NULL;
    }
    if (r >= GK_SMALL_INT_MIN && r <= GK_SMALL_INT_MAX) {
        return GK_OBJ_NEW_SMALL_INT(gk_int_t(r));
    }
    return gk_obj_new_int_from_ll(r);
}

// A small int if the value fits, else the record; a kept record with its
// digits in its block gives back the room it did not use.
gk_obj_t int_result(gk_obj_int_t *o) {
    gk_int_t value;
    if (mpz_as_int_checked(&o->mpz, &value) && GK_SMALL_INT_FITS(value)) {
        mpz_deinit(&o->mpz);
        return GK_OBJ_NEW_SMALL_INT(value);
    }
    if (o->mpz.fixed_dig) {
        trim_room(o);
    }
    return GK_OBJ_FROM_PTR(o);
}

// Floor division, modulo and divmod of two integers (b not zero), making
// only the results asked for, each with its digits in its record. The
// division works on a copy of a of len(a) + 1 digits (at least len(b) and
// 2): a remainder's record is that big and is trimmed to the result; a lone
// quotient's record holds the copy after the quotient's own room (len(a) -
// len(b) + 2, the floor's increment included), as a remainder that is then
// dropped with the tail.
gk_obj_t int_divide(gk_binary_op_t op, const mpz_t *a, const mpz_t *b) {
    size_t qroom = a->len >= b->len ? a->len - b->len + 2 : 2;
    size_t uroom = a->len + 1 > b->len ? a->len + 1 : b->len;
    if (uroom < 2) {
        uroom = 2;
    }
    if (op == GK_BINARY_OP_FLOOR_DIVIDE) {
        gk_int_t value;
        if (mpz_floordiv_from_top(a, b, &value)) {
            return GK_OBJ_NEW_SMALL_INT(value);
        }
        gk_obj_int_t *q = new_int_with_room(qroom + uroom);
        mpz_t rest;
        mpz_init_fixed_from_int(&rest, q->mpz.dig + qroom, uroom, 0);
        q->mpz.alloc = qroom;
        mpz_divmod_inpl(&q->mpz, &rest, a, b);
        q->mpz.alloc = qroom + uroom;
        return int_result(q);
    }
    gk_obj_int_t *rem = new_int_with_room(uroom);
    if (op == GK_BINARY_OP_MODULO) {
        mpz_divmod_inpl(nullptr, &rem->mpz, a, b);
        return int_result(rem);
    }
    gk_obj_int_t *quo = new_int_with_room(qroom);
    mpz_divmod_inpl(&quo->mpz, &rem->mpz, a, b);
    gk_obj_t pair[2] = {int_result(quo), int_result(rem)};
    return gk_obj_new_tuple(2, pair);
}

// The digits the routine of `op` asks of its destination (at least the
// result's): max(len) + 1 for sums and bitwise results, the two lengths for
// a product, and for shifts the operand's length plus one, with the whole
// digits of a left shift (whose count check_result_fits has bounded; a
// count past 32 bits raises OverflowError here, as it did in the shift). A
// result gets them inside its own block, so it is one allocation; room that
// a shorter result leaves goes back (trim_room).
size_t result_room(gk_binary_op_t op, const mpz_t *a, const mpz_t *b, gk_obj_t rhs) {
    size_t longer = a->len > b->len ? a->len : b->len;
    switch (op) {
        case GK_BINARY_OP_MULTIPLY:
            return a->len + b->len;
        case GK_BINARY_OP_LSHIFT:
            // 0 << n is 0 without the routine asking for anything.
            return a->len == 0 ? 0 : a->len + size_t(gk_obj_int_get_checked(rhs)) / MPZ_DIG_SIZE + 1;
        case GK_BINARY_OP_RSHIFT:
            return a->len + 1;
        default:
            return longer + 1;
    }
}

[[noreturn]] void raise_negative_shift() {
    gk_raise_ValueError(GK_ERROR_TEXT("negative shift count"));
}

bool is_integer(gk_obj_t o) {
    return gk_obj_is_small_int(o) || gk_obj_is_exact_type(o, &gk_type_int);
}

} // namespace

gk_obj_t gk_obj_new_int(gk_int_t value) {
    if (GK_SMALL_INT_FITS(value)) {
        return GK_OBJ_NEW_SMALL_INT(value);
    }
    return gk_obj_new_int_from_ll(value);
}

gk_obj_t gk_obj_new_int_from_uint(gk_uint_t value) {
    if (value <= gk_uint_t(GK_SMALL_INT_MAX)) {
        return GK_OBJ_NEW_SMALL_INT(gk_int_t(value));
    }
    return gk_obj_new_int_from_ull(value);
}

// A 64-bit value needs at most four digits, which live in the record's block.
gk_obj_t gk_obj_new_int_from_ll(long long value) {
    gk_obj_int_t *o = new_int_with_room(MPZ_NUM_DIG_FOR_LL);
    mpz_set_from_ll(&o->mpz, value, true);
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t gk_obj_new_int_from_ull(unsigned long long value) {
    gk_obj_int_t *o = new_int_with_room(MPZ_NUM_DIG_FOR_LL);
    mpz_set_from_ll(&o->mpz, (long long)value, false);
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t gk_obj_new_int_from_int64(int64_t value) {
    if (value >= GK_SMALL_INT_MIN && value <= GK_SMALL_INT_MAX) {
        return GK_OBJ_NEW_SMALL_INT(gk_int_t(value));
    }
    return gk_obj_new_int_from_ll(value);
}

gk_obj_t gk_obj_new_int_from_uint64(uint64_t value) {
    if (value <= uint64_t(GK_SMALL_INT_MAX)) {
        return GK_OBJ_NEW_SMALL_INT(gk_int_t(value));
    }
    return gk_obj_new_int_from_ull(value);
}

gk_obj_t gk_obj_new_int_from_float(gk_float_t value) {
    if (std::isnan(value)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(value)) {
        gk_raise_OverflowError_varg(GK_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    if (std::fabs(value) < 1073741824.0f || value == -1073741824.0f) {
        return GK_OBJ_NEW_SMALL_INT(gk_int_t(value));
    }
    gk_obj_int_t *o = new_int_record();
    mpz_set_from_float(&o->mpz, value);
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t gk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    gk_obj_int_t *o = new_int_record();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return int_result(o);
}

gk_int_t gk_obj_int_get_checked(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        return GK_OBJ_SMALL_INT_VALUE(self);
    }
    gk_int_t value;
    if (!mpz_as_int_checked(&gk_obj_cast<const gk_obj_int_t>(self)->mpz, &value)) {
        gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return value;
}

bool gk_obj_int_get_int64_maybe(gk_obj_t self, int64_t *value) {
    if (gk_obj_is_small_int(self)) {
        *value = GK_OBJ_SMALL_INT_VALUE(self);
        return true;
    }
    const mpz_t *z = &gk_obj_cast<const gk_obj_int_t>(self)->mpz;
    uint64_t magnitude = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (magnitude >> (64 - MPZ_DIG_SIZE)) {
            return false;
        }
        magnitude = magnitude << MPZ_DIG_SIZE | z->dig[i];
    }
    if (magnitude > (z->neg ? uint64_t{1} << 63 : uint64_t(INT64_MAX))) {
        return false;
    }
    *value = z->neg ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

gk_int_t gk_obj_int_get_truncated(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        return GK_OBJ_SMALL_INT_VALUE(self);
    }
    return mpz_hash(&gk_obj_cast<const gk_obj_int_t>(self)->mpz);
}

int gk_obj_int_sign(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        gk_int_t v = GK_OBJ_SMALL_INT_VALUE(self);
        return v < 0 ? -1 : v > 0;
    }
    const mpz_t *z = &gk_obj_cast<const gk_obj_int_t>(self)->mpz;
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

gk_float_t gk_obj_int_as_float_impl(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        return gk_float_t(GK_OBJ_SMALL_INT_VALUE(self));
    }
    return mpz_as_float(&gk_obj_cast<const gk_obj_int_t>(self)->mpz);
}

gk_float_t gk_obj_int_as_float(gk_obj_t self) {
    return gk_obj_int_as_float_impl(self);
}

gk_obj_t gk_obj_int_unary_op(gk_unary_op_t op, gk_obj_t o) {
    mpz_t temp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = int_mpz(o, &temp, dig);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(z->len != 0);
        case GK_UNARY_OP_HASH:
            return GK_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case GK_UNARY_OP_POSITIVE:
        case GK_UNARY_OP_INT_MAYBE:
            return o;
        case GK_UNARY_OP_FLOAT_MAYBE:
            return gk_obj_new_float(mpz_as_float(z));
        case GK_UNARY_OP_ABS:
            if (!z->neg) {
                return o;
            }
            [[fallthrough]];
        case GK_UNARY_OP_NEGATIVE: {
            gk_obj_int_t *r = new_int_with_room(z->len);
            if (op == GK_UNARY_OP_ABS) {
                mpz_abs_inpl(&r->mpz, z);
            } else {
                mpz_neg_inpl(&r->mpz, z);
            }
            return int_result(r);
        }
        case GK_UNARY_OP_INVERT: {
            gk_obj_int_t *r = new_int_with_room(z->len + 1);
            mpz_not_inpl(&r->mpz, z);
            return int_result(r);
        }
        default:
            return GK_OBJ_NULL;
    }
}

gk_obj_t gk_obj_int_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    if (gk_obj_is_float(rhs)) {
        return gk_obj_float_binary_op(op, gk_obj_int_as_float_impl(lhs), rhs);
    }
    if (gk_obj_is_exact_type(rhs, &gk_type_complex)) {
        return gk_obj_complex_binary_op(op, gk_obj_int_as_float_impl(lhs), 0.0f, rhs);
    }
    if (rhs == gk_const_false || rhs == gk_const_true) {
        rhs = GK_OBJ_NEW_SMALL_INT(rhs == gk_const_true ? 1 : 0);
    }
    if (!is_integer(rhs)) {
        if (op == GK_BINARY_OP_MULTIPLY || op == GK_BINARY_OP_INPLACE_MULTIPLY) {
            // n * sequence: the built-in sequence repeats itself. Any other
            // type is left to the runtime, which asks for its reflected
            // operator (a class's __rmul__, not its __mul__).
            const gk_obj_type_t *type = gk_obj_get_type(rhs);
            if (type == &gk_type_tuple || type == &gk_type_list ||
                (GK_OBJ_TYPE_HAS_SLOT(type, binary_op) && GK_OBJ_TYPE_GET_SLOT(type, binary_op) == gk_obj_str_binary_op)) {
                return GK_OBJ_TYPE_GET_SLOT(type, binary_op)(GK_BINARY_OP_MULTIPLY, rhs, lhs);
            }
        }
        return GK_OBJ_NULL;
    }
    if (op >= GK_BINARY_OP_INPLACE_OR && op <= GK_BINARY_OP_INPLACE_POWER) {
        op = gk_binary_op_t(op + GK_BINARY_OP_INPLACE_TO_PLAIN);
    }
    mpz_t ltemp, rtemp;
    mpz_dig_t ldig[MPZ_NUM_DIG_FOR_INT], rdig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *a = int_mpz(lhs, &ltemp, ldig);
    const mpz_t *b = int_mpz(rhs, &rtemp, rdig);
    gk_obj_t narrow = narrow_binary_op(op, a, b);
    if (narrow != GK_OBJ_NULL) {
        return narrow;
    }
    switch (op) {
        case GK_BINARY_OP_LESS:
            return gk_obj_new_bool(mpz_cmp(a, b) < 0);
        case GK_BINARY_OP_MORE:
            return gk_obj_new_bool(mpz_cmp(a, b) > 0);
        case GK_BINARY_OP_EQUAL:
            return gk_obj_new_bool(mpz_cmp(a, b) == 0);
        case GK_BINARY_OP_LESS_EQUAL:
            return gk_obj_new_bool(mpz_cmp(a, b) <= 0);
        case GK_BINARY_OP_MORE_EQUAL:
            return gk_obj_new_bool(mpz_cmp(a, b) >= 0);
        case GK_BINARY_OP_TRUE_DIVIDE:
            if (b->len == 0) {
                gk_raise_ZeroDivisionError();
            }
            return gk_obj_new_float(mpz_as_float(a) / mpz_as_float(b));
        case GK_BINARY_OP_POWER:
            if (b->neg) {
                return gk_obj_float_binary_op(op, mpz_as_float(a), gk_obj_new_float(mpz_as_float(b)));
            }
            check_result_fits(op, a, b);
            break;
        case GK_BINARY_OP_LSHIFT:
        case GK_BINARY_OP_RSHIFT:
            if (b->neg) {
                raise_negative_shift();
            }
            if (op == GK_BINARY_OP_LSHIFT) {
                check_result_fits(op, a, b);
            }
            break;
        case GK_BINARY_OP_FLOOR_DIVIDE:
        case GK_BINARY_OP_MODULO:
        case GK_BINARY_OP_DIVMOD:
            if (b->len == 0) {
                gk_raise_ZeroDivisionError();
            }
            break;
        default:
            break;
    }
    if (op == GK_BINARY_OP_FLOOR_DIVIDE || op == GK_BINARY_OP_MODULO || op == GK_BINARY_OP_DIVMOD) {
        return int_divide(op, a, b);
    }
    gk_obj_int_t *r = op == GK_BINARY_OP_POWER ? new_int_record() : new_int_with_room(result_room(op, a, b, rhs));
    switch (op) {
        case GK_BINARY_OP_OR:
            mpz_or_inpl(&r->mpz, a, b);
            break;
        case GK_BINARY_OP_XOR:
            mpz_xor_inpl(&r->mpz, a, b);
            break;
        case GK_BINARY_OP_AND:
            mpz_and_inpl(&r->mpz, a, b);
            break;
        case GK_BINARY_OP_LSHIFT:
            mpz_shl_inpl(&r->mpz, a, (size_t)gk_obj_int_get_checked(rhs));
            break;
        case GK_BINARY_OP_RSHIFT:
            mpz_shr_inpl(&r->mpz, a, (size_t)gk_obj_int_get_checked(rhs));
            break;
        case GK_BINARY_OP_ADD:
            mpz_add_inpl(&r->mpz, a, b);
            break;
        case GK_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&r->mpz, a, b);
            break;
        case GK_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&r->mpz, a, b);
            break;
        case GK_BINARY_OP_POWER:
            mpz_pow_inpl(&r->mpz, a, b);
            break;
        default:
            return GK_OBJ_NULL;
    }
    return int_result(r);
}

uint64_t gk_obj_int_result_bits(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    mpz_t ltemp, rtemp;
    mpz_dig_t ldig[MPZ_NUM_DIG_FOR_INT], rdig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *b = int_mpz(rhs, &rtemp, rdig);
    if (b->neg) {
        return 0; // a float, or the negative-shift error
    }
    return result_bits_at_least(op, int_mpz(lhs, &ltemp, ldig), b);
}

gk_obj_t gk_obj_int_pow3(gk_obj_t base, gk_obj_t exp, gk_obj_t mod) {
    if (!is_integer(base) || !is_integer(exp) || !is_integer(mod)) {
        gk_raise_TypeError(GK_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    mpz_t t1, t2, t3;
    mpz_dig_t d1[MPZ_NUM_DIG_FOR_INT], d2[MPZ_NUM_DIG_FOR_INT], d3[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *b = int_mpz(base, &t1, d1);
    const mpz_t *e = int_mpz(exp, &t2, d2);
    const mpz_t *m = int_mpz(mod, &t3, d3);
    if (m->len == 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("divide by zero"));
    }
    gk_obj_int_t *r = new_int_record();
    if (e->neg) {
        // base ** -n is the inverse of base raised to n.
        mpz_t inverse, n;
        mpz_init_zero(&inverse);
        if (!mpz_invert_inpl(&inverse, b, m)) {
            gk_raise_ValueError(GK_ERROR_TEXT("base is not invertible for the given modulus"));
        }
        mpz_init_zero(&n);
        mpz_neg_inpl(&n, e);
        mpz_pow3_inpl(&r->mpz, &inverse, &n, m);
        mpz_deinit(&n);
        mpz_deinit(&inverse);
    } else {
        mpz_pow3_inpl(&r->mpz, b, e, m);
    }
    return int_result(r);
}

size_t gk_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    static const uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
    if (base < 2) {
        base = 2;
    }
    size_t digits = num_bits / (base > 16 ? 4 : log_base2_floor[base - 1]);
    size_t size = digits + (prefix != nullptr ? strlen(prefix) : 0);
    if (comma != 0) {
        size += base == 10 ? (digits + 1) / 3 : (digits + 1) / 4;
    }
    return size + 3;
}

char *gk_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, gk_obj_t self, int base,
                           const char *prefix, char base_char, char comma) {
    mpz_t temp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = int_mpz(self, &temp, dig);
    size_t needed = mpz_as_str_size(z, (unsigned)base, prefix, comma);
    if (*buf_size < needed) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

void gk_obj_int_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    if (gk_obj_is_small_int(self)) {
        // A small int's decimal text, without a temporary mpz.
        char small_buf[GK_SMALL_INT_DECIMAL_SIZE];
        char *digits = gk_format_small_int_decimal(small_buf, GK_OBJ_SMALL_INT_VALUE(self));
        print->print_strn(print->data, digits, size_t(small_buf + sizeof(small_buf) - 1 - digits));
        return;
    }
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t length;
    gk_obj_int_formatted(&buf, &buf_size, &length, self, 10, nullptr, 'a', 0);
    print->print_strn(print->data, buf, length);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

gk_int_t gk_small_int_floor_divide(gk_int_t num, gk_int_t denom) {
    if (num >= 0 && denom < 0) {
        num += -denom - 1;
    } else if (num < 0 && denom >= 0) {
        num += -denom + 1;
    }
    return num / denom;
}

gk_int_t gk_small_int_modulo(gk_int_t dividend, gk_int_t divisor) {
    gk_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}
