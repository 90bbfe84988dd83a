// Generic object helpers: the operations every part of the runtime uses on
// words whose type it does not know.
//
// Each helper classifies the word (obj.h), then reaches behaviour only through
// the type's slots; there is no switch over concrete types beyond the word
// forms themselves. Helpers raise on failure; the _maybe forms return false or
// null instead. Equality follows a fixed order (identity, strings, small ints,
// then the left type, then the right type) so that it never raises by itself:
// only the slots it calls can.
#include "py/obj.h"

#include <cstring>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/translate/translate.h"


namespace {

// Types of the qstr and immediate words, indexed by word bits 3 and 4.
const gk_obj_type_t *const immediate_types[4] = {
    &gk_type_str,
    &gk_type_NoneType,
    &gk_type_str,
    &gk_type_bool,
};

}  // namespace

// Takes words that are not in pointer form; gk_obj_get_type sends only those here. A pointer word
// would fall through to the table and be given a meaningless type.
const gk_obj_type_t *gk_obj_get_type_of_immediate(gk_obj_t o) {
    if (gk_obj_is_small_int(o)) {
        return &gk_type_int;
    }
    if (gk_obj_is_float(o)) {
        return &gk_type_float;
    }
    // Bit 3 separates qstrs (0) from immediates (1). For a qstr, bit 4 is the lowest bit of its
    // number, so both even entries must be str. For an immediate, None 0x0e gives index 1, False
    // 0x1e gives 3, and True 0x3e gives 7 & 3 = 3.
    return immediate_types[(uint32_t(o) >> 3) & 3u];
}

// The word must not be GK_OBJ_NULL: its low bits are 00, so it would be read as a pointer to an
// object header.
const char *gk_obj_get_type_str(gk_obj_t o) {
    return qstr_str(gk_obj_get_type_qstr(o));
}

// `num_bytes` covers the whole record, header included. The allocation is asked to raise on
// failure, so the result is used without a null test, and the zero fill means word fields the
// caller has not yet set read as GK_OBJ_NULL.
void *gk_obj_malloc_helper(size_t num_bytes, const gk_obj_type_t *type) {
    gk_obj_base_t *base = static_cast<gk_obj_base_t *>(m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR));
    base->type = type;
    return base;
}

// Differs from gk_obj_malloc_helper only in the flag that asks for a finaliser. The type is stored
// straight after the allocation, with nothing in between that could run while the header is still
// zero.
void *gk_obj_malloc_with_finaliser_helper(size_t num_bytes, const gk_obj_type_t *type) {
    gk_obj_base_t *base = static_cast<gk_obj_base_t *>(m_malloc_helper(
        num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR | M_MALLOC_WITH_FINALISER));
    base->type = type;
    return base;
}

// ---------------------------------------------------------------------------
// Printing.

void gk_obj_print_helper(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind) {
    // A print slot may call back into this helper for nested objects, so the stack is checked at
    // each level before anything else runs.
    gk_cstack_check();
    background_callback_run_all();
    // Tested after the background run so that an exception set by it also suppresses the output.
    if (GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL) {
        return;
    }
    // Must come before the type lookup, which would read a header at address 0.
    if (o == GK_OBJ_NULL) {
        gk_print_str(print, "(nil)");
        return;
    }
    const gk_obj_type_t *type = gk_obj_get_type(o);
    // JSON output is opt-in per type. Without the flag the object is refused here, before its
    // print slot can write anything.
    if (kind == PRINT_JSON && !(type->flags & GK_TYPE_FLAG_PRINT_JSON)) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("can't convert %q to %q"), type->name, GK_QSTR_json);
    }
    if (GK_OBJ_TYPE_HAS_SLOT(type, print)) {
        GK_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        gk_printf(print, "<%q>", type->name);
    }
}

void gk_obj_print(gk_obj_t o, gk_print_kind_t kind) {
    gk_obj_print_helper(&gk_plat_print, o, kind);
}

// ---------------------------------------------------------------------------
// Truth, callability, equality.

bool gk_obj_is_callable(gk_obj_t o) {
    // Having a call slot settles the question for native types. Instance types need the second
    // test, because the slot alone does not say whether the class defines the method.
    const gk_obj_type_t *type = gk_obj_get_type(o);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (gk_obj_is_instance_type(type)) {
        // The generic instance call: callable only when the class (not the
        // instance's own members) provides __call__, as the call looks there.
        return gk_obj_instance_is_callable(o);
    }
    return true;
}

// Tries the cheapest answers first: the constants, then small ints, then the type's own BOOL
// operation, then its length. An object that offers none of these is true.
bool gk_obj_is_true(gk_obj_t o) {
    if (o == gk_const_false || o == gk_const_none) {
        return false;
    }
    if (o == gk_const_true) {
        return true;
    }
    if (gk_obj_is_small_int(o)) {
        return GK_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    const gk_obj_type_t *type = gk_obj_get_type(o);
    if (GK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Null means that the type has no truth test of its own, and the length decides instead.
        // Any other answer must be the True word itself to count as true.
        gk_obj_t result = GK_OBJ_TYPE_GET_SLOT(type, unary_op)(GK_UNARY_OP_BOOL, o);
        if (result != GK_OBJ_NULL) {
            return result == gk_const_true;
        }
    }
    gk_obj_t len = gk_obj_len_maybe(o);
    if (len != GK_OBJ_NULL) {
        // Comparing whole words is enough, as a length of zero has the single encoding (0 << 1) |
        // 1 = 1.
        return len != GK_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

namespace {

// Step 4 of equality: ask T = type of lhs. GK_OBJ_NULL when T does not answer.
gk_obj_t equal_via_type(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs, gk_obj_t same, gk_obj_t different) {
    // `same` and `different` are the caller's answers for `op`, so this function never has to work
    // out which of True and False a match means.
    const gk_obj_type_t *type = gk_obj_get_type(lhs);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return GK_OBJ_NULL;
    }
    // Without this flag the slot is called only when both operands have the same type, so such a
    // slot may treat `rhs` as its own record. A type that sets the flag must check `rhs` itself.
    if (!(type->flags & GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) && gk_obj_get_type(rhs) != type) {
        return GK_OBJ_NULL;
    }
    gk_binary_op_fun_t binary_op = GK_OBJ_TYPE_GET_SLOT(type, binary_op);
    // A type with its own != test is asked that first. If it declines with null, the == test below
    // is tried and its result turned round.
    if (op == GK_BINARY_OP_NOT_EQUAL && (type->flags & GK_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
        gk_obj_t result = binary_op(GK_BINARY_OP_NOT_EQUAL, lhs, rhs);
        if (result != GK_OBJ_NULL) {
            return result;
        }
    }
    gk_obj_t result = binary_op(GK_BINARY_OP_EQUAL, lhs, rhs);
    if (result == GK_OBJ_NULL) {
        return GK_OBJ_NULL;
    }
    // For == the slot's word is handed back unchanged, so a slot should answer with the True or
    // False constant: gk_obj_equal compares against exactly True.
    if (op == GK_BINARY_OP_EQUAL) {
        return result;
    }
    // Equal objects are "same" (False for !=), unequal ones "different".
    return gk_obj_is_true(result) ? same : different;
}

}  // namespace

gk_obj_t gk_obj_equal_not_equal(gk_binary_op_t op, gk_obj_t o1, gk_obj_t o2) {
    // Fixes the two possible answers once for both operators. For 2 != 2 the words match, so the
    // result is `same`, which is False here.
    gk_obj_t same = op == GK_BINARY_OP_EQUAL ? gk_const_true : gk_const_false;
    gk_obj_t different = op == GK_BINARY_OP_EQUAL ? gk_const_false : gk_const_true;
    // Identical words are equal unless the type says otherwise. Every NaN packs to one word, so
    // identity alone would make NaN equal to itself; a type flagged EQ_NOT_REFLEXIVE goes on to
    // its slot instead. The small int test comes first and saves the type lookup.
    if (o1 == o2 &&
        (gk_obj_is_small_int(o1) || !(gk_obj_get_type(o1)->flags & GK_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return same;
    }
    // Stays false when the left side is a string or a small int facing some other form. Then only
    // the right operand's type is asked.
    bool ask_left = false;
    if (gk_obj_is_str(o1)) {
        if (gk_obj_is_str(o2)) {
            return gk_obj_str_equal(o1, o2) ? same : different;
        }
    } else if (gk_obj_is_small_int(o1)) {
        if (gk_obj_is_small_int(o2)) {
            // Each value has exactly one small int word, and equal words were dealt with above, so
            // two small ints that get here differ.
            return different;
        }
    } else {
        ask_left = true;
    }
    if (ask_left) {
        gk_obj_t result = equal_via_type(op, o1, o2, same, different);
        if (result != GK_OBJ_NULL) {
            return result;
        }
    }
    // The operands are swapped so that the right one's type gets its turn. Neither == nor !=
    // depends on the order, so `op` stays as it is. For a small int against an int record both
    // types are gk_type_int, so the int slot is asked even without the cross-type flag.
    gk_obj_t result = equal_via_type(op, o2, o1, same, different);
    if (result != GK_OBJ_NULL) {
        return result;
    }
    // Neither type answered, so identity decides. The words can still be equal here for a type
    // that is not reflexive.
    return o1 == o2 ? same : different;
}

bool gk_obj_equal(gk_obj_t o1, gk_obj_t o2) {
    return gk_obj_equal_not_equal(GK_BINARY_OP_EQUAL, o1, o2) == gk_const_true;
}

// ---------------------------------------------------------------------------
// Conversions.

bool gk_obj_get_int_maybe(gk_obj_t o, gk_int_t *value) {
    // The bool constants are immediates, not small ints, so they need their own cases. On a false
    // return `*value` has not been written.
    if (o == gk_const_false) {
        *value = 0;
        return true;
    }
    if (o == gk_const_true) {
        *value = 1;
        return true;
    }
    if (gk_obj_is_small_int(o)) {
        *value = GK_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    // Anything that is not already an int is asked to convert itself. `o` is then replaced by the
    // slot's result, so the code below handles a native int record and a converted one alike.
    if (!gk_obj_is_exact_type(o, &gk_type_int)) {
        const gk_obj_type_t *type = gk_obj_get_type(o);
        if (!GK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        o = GK_OBJ_TYPE_GET_SLOT(type, unary_op)(GK_UNARY_OP_INT_MAYBE, o);
        if (o == GK_OBJ_NULL) {
            return false;
        }
        if (gk_obj_is_small_int(o)) {
            *value = GK_OBJ_SMALL_INT_VALUE(o);
            return true;
        }
        // The slot may only produce an int. Any other object, a bool included, counts as no
        // conversion.
        if (!gk_obj_is_exact_type(o, &gk_type_int)) {
            return false;
        }
    }
    *value = gk_obj_int_get_checked(o);
    return true;
}

gk_int_t gk_obj_get_int(gk_obj_t o) {
    gk_int_t value;
    // `value` is uninitialised until the conversion succeeds, so the failure path has to raise and
    // not return.
    if (!gk_obj_get_int_maybe(o, &value)) {
        gk_raise_TypeError_int_conversion(o);
    }
    return value;
}

gk_int_t gk_obj_get_int_truncated(gk_obj_t o) {
    // Only real ints are truncated. Bools and objects that convert themselves go through
    // gk_obj_get_int, which raises when there is no conversion.
    if (gk_obj_is_int(o)) {
        return gk_obj_int_get_truncated(o);
    }
    return gk_obj_get_int(o);
}

bool gk_obj_get_float_maybe(gk_obj_t o, gk_float_t *value) {
    // The known forms are tried before any slot is called. The result is single precision, so
    // large ints are rounded: 16777217 becomes 16777216.
    if (o == gk_const_false) {
        *value = 0.0f;
    } else if (o == gk_const_true) {
        *value = 1.0f;
    } else if (gk_obj_is_small_int(o)) {
        *value = gk_float_t(GK_OBJ_SMALL_INT_VALUE(o));
    } else if (gk_obj_is_float(o)) {
        *value = gk_obj_float_get(o);
    } else if (gk_obj_is_exact_type(o, &gk_type_int)) {
        *value = gk_obj_int_as_float(o);
    } else {
        const gk_obj_type_t *type = gk_obj_get_type(o);
        if (!GK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        gk_obj_t result = GK_OBJ_TYPE_GET_SLOT(type, unary_op)(GK_UNARY_OP_FLOAT_MAYBE, o);
        // This also covers a null result, since the low bits of a float word are 10 and those of
        // null are 00.
        if (!gk_obj_is_float(result)) {
            return false;
        }
        *value = gk_obj_float_get(result);
    }
    return true;
}

gk_float_t gk_obj_get_float(gk_obj_t o) {
    gk_float_t value;
    if (!gk_obj_get_float_maybe(o, &value)) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("can't convert %s to float"), gk_obj_get_type_str(o));
    }
    return value;
}

// Complex numbers are a later type (weak until it is linked in); their record
// starts with the two parts.
extern const gk_obj_type_t gk_type_complex __attribute__((weak));
struct complex_parts_t {
    gk_obj_base_t base;
    gk_float_t real;
    gk_float_t imag;
};

bool gk_obj_get_complex_maybe(gk_obj_t o, gk_float_t *real, gk_float_t *imag) {
    // Every value with a float conversion is accepted as a complex number with a zero imaginary
    // part, so the complex type is considered only after that fails.
    if (gk_obj_get_float_maybe(o, real)) {
        *imag = 0.0f;
        return true;
    }
    // While the complex type is not linked in, its weak symbol has address null, which matches no
    // object's type pointer. Such words then take the slot path.
    if (!gk_obj_is_exact_type(o, &gk_type_complex)) {
        const gk_obj_type_t *type = gk_obj_get_type(o);
        if (!GK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        // The null test below has to precede the type test, because a null word looks like a
        // pointer form and its header would be read.
        o = GK_OBJ_TYPE_GET_SLOT(type, unary_op)(GK_UNARY_OP_COMPLEX_MAYBE, o);
        // Null: the type has no complex value (the slot's "not supported").
        if (o == GK_OBJ_NULL || !gk_obj_is_exact_type(o, &gk_type_complex)) {
            return false;
        }
    }
    // Both paths arrive with a checked complex record, which makes this cast valid.
    // complex_parts_t must keep matching the start of that record.
    const complex_parts_t *c = gk_obj_cast<const complex_parts_t>(o);
    *real = c->real;
    *imag = c->imag;
    return true;
}

void gk_obj_get_complex(gk_obj_t o, gk_float_t *real, gk_float_t *imag) {
    if (!gk_obj_get_complex_maybe(o, real, imag)) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("can't convert %s to complex"), gk_obj_get_type_str(o));
    }
}

// ---------------------------------------------------------------------------
// Sequences, indices, lengths.

void gk_obj_get_array(gk_obj_t o, size_t *len, gk_obj_t **items) {
    if (gk_obj_is_tuple_compatible(o)) {
        gk_obj_tuple_get(o, len, items);
    } else if (gk_obj_is_exact_type(o, &gk_type_list)) {
        // The caller gets the list's own storage, not a copy. The pointer and length hold only
        // until the list is resized, so code that might change the list must not run while they
        // are in use.
        gk_obj_list_t *list = gk_obj_cast<gk_obj_list_t>(o);
        *len = list->len;
        *items = list->items;
    } else {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("object '%s' isn't a tuple or list"),
                          gk_obj_get_type_str(o));
    }
}

void gk_obj_get_array_fixed_n(gk_obj_t o, size_t n, gk_obj_t **items) {
    size_t len;
    gk_obj_get_array(o, &len, items);
    // `*items` is already set at this point, but on a mismatch the raise keeps the caller from
    // using it.
    if (len != n) {
        gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("requested length %d but object has length %d"),
                          (int)n, (int)len);
    }
}

namespace {

// Shared by both index functions so that they report the same error. Being noreturn, it lets them
// use the converted value afterwards without another test.
[[noreturn]] void raise_bad_index(const gk_obj_type_t *type, gk_obj_t index) {
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("%q indices must be integers, not %s"), type->name,
                      gk_obj_get_type_str(index));
}

} // namespace

gk_obj_t gk_obj_index_value(const gk_obj_type_t *type, gk_obj_t index) {
    // Ints of any size and bools pass through as they are, since reading them later calls no type
    // slot. A bool is not turned into 0 or 1 here; gk_get_index does that.
    if (gk_obj_is_small_int(index) || gk_obj_is_bool(index) || gk_obj_is_exact_type(index, &gk_type_int)) {
        return index;
    }
    gk_int_t i;
    if (!gk_obj_get_int_maybe(index, &i)) {
        raise_bad_index(type, index);
    }
    // The converted value is boxed as a new int, so the type's conversion runs once here and not
    // again when the index is used.
    return gk_obj_new_int(i);
}

size_t gk_get_index(const gk_obj_type_t *type, size_t len, gk_obj_t index, bool is_slice) {
    gk_int_t i;
    if (gk_obj_is_small_int(index)) {
        i = GK_OBJ_SMALL_INT_VALUE(index);
    } else if (!gk_obj_get_int_maybe(index, &i)) {
        raise_bad_index(type, index);
    }
    // Compare in a wider type: len may exceed the signed word range in theory.
    long long position = i;
    // Negative positions count from the end: with len 5, -2 becomes 3, while -7 becomes -2 and is
    // still out of range for the tests below.
    if (position < 0) {
        position += (long long)len;
    }
    // Slice bounds are clamped to 0..len, and len itself is a valid end: with len 5, -7 gives 0
    // and 9 gives 5. A plain index must lie in 0..len - 1 and raises otherwise, so an empty
    // sequence accepts none.
    if (is_slice) {
        if (position < 0) {
            position = 0;
        } else if (position > (long long)len) {
            position = (long long)len;
        }
    } else if (position < 0 || position >= (long long)len) {
        gk_raise_msg_varg(&gk_type_IndexError, GK_ERROR_TEXT("%q out of range"), GK_QSTR_index);
    }
    return size_t(position);
}

gk_obj_t gk_obj_id(gk_obj_t o) {
    // For the non-pointer forms the word itself is the identity, so equal small ints share an id:
    // the int 1 is word 3 and has id 3.
    if (!gk_obj_is_obj(o)) {
        return gk_obj_new_int(gk_int_t(o));
    }
    // Addresses are converted as unsigned, so one in the upper half of the address space does not
    // give a negative id.
    return gk_obj_new_int_from_uint(gk_uint_t(o));
}

gk_obj_t gk_obj_len_maybe(gk_obj_t o) {
    // Exact bytes objects skip the slot call; their record is read through the str layout. Other
    // types, str included, answer through unary_op.
    if (gk_obj_is_exact_type(o, &gk_type_bytes)) {
        return GK_OBJ_NEW_SMALL_INT(gk_obj_cast<gk_obj_str_t>(o)->len);
    }
    const gk_obj_type_t *type = gk_obj_get_type(o);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return GK_OBJ_NULL;
    }
    // A null result is passed on and means that the type has no length. Null is distinct from a
    // length of zero, which is the word 1.
    return GK_OBJ_TYPE_GET_SLOT(type, unary_op)(GK_UNARY_OP_LEN, o);
}

gk_obj_t gk_obj_len(gk_obj_t o) {
    gk_obj_t len = gk_obj_len_maybe(o);
    if (len == GK_OBJ_NULL) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("object of type '%s' has no len()"),
                          gk_obj_get_type_str(o));
    }
    return len;
}

// `value` selects the operation: GK_OBJ_NULL deletes, GK_OBJ_SENTINEL loads, and any other word is
// stored.
gk_obj_t gk_obj_subscr(gk_obj_t base, gk_obj_t index, gk_obj_t value) {
    const gk_obj_type_t *type = gk_obj_get_type(base);
    if (GK_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        gk_obj_t result = GK_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        assert_heap_ok();
        // Null from the slot means the operation is not supported. A successful store or delete
        // must therefore also return some non-null word, or the errors below are raised.
        if (result != GK_OBJ_NULL) {
            return result;
        }
    }
    // The same three-way reading of `value` picks the message, so it names the operation that was
    // attempted.
    if (value == GK_OBJ_NULL) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("'%s' object doesn't support item deletion"),
                          gk_obj_get_type_str(base));
    } else if (value == GK_OBJ_SENTINEL) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("'%s' object isn't subscriptable"),
                          gk_obj_get_type_str(base));
    } else {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("'%s' object doesn't support item assignment"),
                          gk_obj_get_type_str(base));
    }
}

bool gk_get_buffer(gk_obj_t o, gk_buffer_info_t *info, gk_uint_t flags) {
    const gk_obj_type_t *type = gk_obj_get_type(o);
    // The slot reports success with 0. It sees only the access bits: flags of 5 (READ with
    // RAISE_IF_UNSUPPORTED) reach it as 5 & 3 = 1.
    if (GK_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        GK_OBJ_TYPE_GET_SLOT(type, buffer)(o, info, flags & GK_BUFFER_RW) == 0) {
        return true;
    }
    // A missing slot and a slot that refuses the requested access end up here alike.
    if (flags & GK_BUFFER_RAISE_IF_UNSUPPORTED) {
        gk_raise_TypeError(GK_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void gk_get_buffer_raise(gk_obj_t o, gk_buffer_info_t *info, gk_uint_t flags) {
    (void)gk_get_buffer(o, info, flags | GK_BUFFER_RAISE_IF_UNSUPPORTED);
}

// ---------------------------------------------------------------------------
// Shared methods.

gk_obj_t gk_identity(gk_obj_t self) {
    return self;
}
GK_DEFINE_CONST_FUN_OBJ_1(gk_identity_obj, gk_identity);

// Calls the dict type's slot directly, whatever the type of `self`, so `self` must be an object
// that slot accepts. GK_OBJ_SENTINEL as the value asks for a load.
static gk_obj_t op_getitem(gk_obj_t self, gk_obj_t key) {
    return GK_OBJ_TYPE_GET_SLOT(&gk_type_dict, subscr)(self, key, GK_OBJ_SENTINEL);
}
GK_DEFINE_CONST_FUN_OBJ_2(gk_op_getitem_obj, op_getitem);

static gk_obj_t op_setitem(gk_obj_t self, gk_obj_t key, gk_obj_t value) {
    return GK_OBJ_TYPE_GET_SLOT(&gk_type_dict, subscr)(self, key, value);
}
GK_DEFINE_CONST_FUN_OBJ_3(gk_op_setitem_obj, op_setitem);

// The null value is what turns the dict slot's store into a delete.
static gk_obj_t op_delitem(gk_obj_t self, gk_obj_t key) {
    return GK_OBJ_TYPE_GET_SLOT(&gk_type_dict, subscr)(self, key, GK_OBJ_NULL);
}
GK_DEFINE_CONST_FUN_OBJ_2(gk_op_delitem_obj, op_delitem);

// Unlike the three above, this dispatches on the type of `self`. That type must have a binary_op
// slot, because GK_OBJ_TYPE_GET_SLOT does not test for an absent one. The container is the left
// operand.
static gk_obj_t op_contains(gk_obj_t self, gk_obj_t item) {
    const gk_obj_type_t *type = gk_obj_get_type(self);
    return GK_OBJ_TYPE_GET_SLOT(type, binary_op)(GK_BINARY_OP_CONTAINS, self, item);
}
GK_DEFINE_CONST_FUN_OBJ_2(gk_op_contains_obj, op_contains);
