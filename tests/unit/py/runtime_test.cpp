// The generic runtime operations: small-integer arithmetic, the fallback
// order of binary operators (in-place -> plain -> reflected), membership by
// iteration, hashing, calls, iteration and unpacking errors, and method
// lookup through a type's dictionary.
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/pystack.h"
#include "py/objrange.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

class RuntimeTest : public CoreTest {};

// Operands travel as small-int objects and results are compared as text, so one table can hold
// numbers, booleans and the pair that DIVMOD returns.
TEST_F(RuntimeTest, SmallIntArithmetic) {
    struct row {
        gk_binary_op_t op;
        gk_int_t a, b;
        const char *expected;
    };
    // Division rounds toward minus infinity and the remainder takes the sign of the divisor: 7 //
    // -2 is -4, because -4 * -2 is 8 and 7 - 8 leaves -1. A shift by 100 is wider than the C++
    // integer, so it has to be answered from the sign alone: 0 for 1, -1 for -1. Three rows land
    // exactly on the lowest small int, -1073741824: -1 << 30, GK_SMALL_INT_MIN + 1 - 1 and -32768
    // * 32768. They must still come out exact.
    const row rows[] = {
        {GK_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
        {GK_BINARY_OP_MODULO, 7, -2, "-1"},
        {GK_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4"},
        {GK_BINARY_OP_MODULO, -7, 2, "1"},
        {GK_BINARY_OP_MODULO, -6, 3, "0"},
        {GK_BINARY_OP_DIVMOD, -7, 2, "(-4, 1)"},
        {GK_BINARY_OP_POWER, 3, 4, "81"},
        {GK_BINARY_OP_POWER, -2, 29, "-536870912"},
        {GK_BINARY_OP_POWER, 7, 0, "1"},
        {GK_BINARY_OP_RSHIFT, 1, 100, "0"},
        {GK_BINARY_OP_RSHIFT, -1, 100, "-1"},
        {GK_BINARY_OP_RSHIFT, -8, 1, "-4"},
        {GK_BINARY_OP_LSHIFT, 1, 29, "536870912"},
        {GK_BINARY_OP_LSHIFT, -1, 30, "-1073741824"},
        {GK_BINARY_OP_INPLACE_ADD, 2, 3, "5"},
        {GK_BINARY_OP_SUBTRACT, GK_SMALL_INT_MIN + 1, 1, "-1073741824"},
        {GK_BINARY_OP_MULTIPLY, -32768, 32768, "-1073741824"},
        {GK_BINARY_OP_XOR, 6, 3, "5"},
        {GK_BINARY_OP_INPLACE_AND, 6, 3, "2"},
        {GK_BINARY_OP_OR, 4, 1, "5"},
        {GK_BINARY_OP_LESS_EQUAL, 3, 3, "True"},
        {GK_BINARY_OP_MORE, 3, 3, "False"},
    };
    for (const row &r : rows) {
        // The streamed operands and operator number identify the failing row, since all rows share
        // this one line.
        EXPECT_EQ(to_text(gk_binary_op(r.op, i(r.a), i(r.b))), r.expected) << r.a << " op " << int(r.op) << " " << r.b;
    }
    gk_obj_t quotient = gk_binary_op(GK_BINARY_OP_TRUE_DIVIDE, i(5), i(2));
    // The assertion stops the test before gk_obj_float_get could read an object that is not a
    // float. Both expected values, 2.5 and 0.5, are exact in binary, so plain equality is enough.
    ASSERT_TRUE(gk_obj_is_float(quotient));
    EXPECT_EQ(gk_obj_float_get(quotient), 2.5f);
    gk_obj_t inverse = gk_binary_op(GK_BINARY_OP_POWER, i(2), i(-1));
    ASSERT_TRUE(gk_obj_is_float(inverse));
    EXPECT_EQ(gk_obj_float_get(inverse), 0.5f);
    // A zero divisor gives the same message for DIVMOD, MODULO and TRUE_DIVIDE, and a negative
    // count the same message for both shift directions.
    EXPECT_EQ(raise_text([] { gk_binary_op(GK_BINARY_OP_DIVMOD, i(7), i(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raise_text([] { gk_binary_op(GK_BINARY_OP_MODULO, i(7), i(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raise_text([] { gk_binary_op(GK_BINARY_OP_TRUE_DIVIDE, i(7), i(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raise_text([] { gk_binary_op(GK_BINARY_OP_LSHIFT, i(1), i(-1)); }), "ValueError: negative shift count");
    EXPECT_EQ(raise_text([] { gk_binary_op(GK_BINARY_OP_RSHIFT, i(1), i(-1)); }), "ValueError: negative shift count");
}

TEST_F(RuntimeTest, ResultsOutsideTheSmallRangeNeverWrap) {
    // Each of these leaves the small-int range; whatever the int type makes
    // of it, the answer is never a wrapped small int.
    struct row {
        gk_binary_op_t op;
        gk_int_t a, b;
    };
    // The rows cover results just past either end as well as far outside. 65536 * 65536 is 2 **
    // 32, which would be 0 if cut to 32 bits, and 1 << 64 shifts the bit out of a 64-bit word
    // altogether. GK_SMALL_INT_MIN // -1 is the one division here that overflows, because the
    // positive counterpart of the minimum is 1073741824, the same value that 1 << 30 gives.
    const row rows[] = {
        {GK_BINARY_OP_ADD, GK_SMALL_INT_MAX, 1},
        {GK_BINARY_OP_SUBTRACT, GK_SMALL_INT_MIN, 1},
        {GK_BINARY_OP_MULTIPLY, GK_SMALL_INT_MAX, 2},
        {GK_BINARY_OP_MULTIPLY, 65536, 65536},
        {GK_BINARY_OP_LSHIFT, 1, 30},
        {GK_BINARY_OP_LSHIFT, 3, 31},
        {GK_BINARY_OP_LSHIFT, 1, 64},
        {GK_BINARY_OP_POWER, 2, 30},
        {GK_BINARY_OP_POWER, 3, 40},
        {GK_BINARY_OP_FLOOR_DIVIDE, GK_SMALL_INT_MIN, -1},
    };
    for (const row &r : rows) {
        gk_obj_t result = GK_OBJ_NULL;
        // The lambda assigns through a reference, so result stays GK_OBJ_NULL when the operation
        // raises and the exception lands in exc instead.
        gk_obj_t exc = raised([&] { result = gk_binary_op(r.op, i(r.a), i(r.b)); });
        // Either an exception or an object other than a small int passes, which keeps the test
        // independent of how larger integers are configured.
        EXPECT_TRUE(exc != GK_OBJ_NULL || !gk_obj_is_small_int(result)) << r.a << " op " << int(r.op) << " " << r.b;
    }
    gk_obj_t negated = GK_OBJ_NULL;
    // Negating the minimum overflows in the same way as dividing it by -1, but it goes through the
    // unary path and needs its own check.
    gk_obj_t exc = raised([&] { negated = gk_unary_op(GK_UNARY_OP_NEGATIVE, i(GK_SMALL_INT_MIN)); });
    EXPECT_TRUE(exc != GK_OBJ_NULL || !gk_obj_is_small_int(negated));
}

TEST_F(RuntimeTest, UnaryOperators) {
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_NEGATIVE, i(5)), i(-5));
    // Inversion is -x - 1, so 5 becomes -6.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_INVERT, i(5)), i(-6));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_ABS, i(-5)), i(5));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_BOOL, i(0)), gk_const_false);
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_NOT, i(0)), gk_const_true);
    // An empty list counts as false, so NOT has to work from the truth value of any object and not
    // just from integers.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_NOT, gk_obj_new_list(0, nullptr)), gk_const_true);
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, i(-3)), i(-3));
    // An operator that int does not support here comes back as GK_OBJ_NULL, without an exception.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_LEN, i(3)), GK_OBJ_NULL);
    // Strings hash by their text, interned or not.
    gk_obj_t heap = gk_obj_new_str_copy(&gk_type_str, (const uint8_t *)"__dir__", 7);
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, heap), i(7990));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, GK_OBJ_NEW_QSTR(GK_QSTR___dir__)), i(7990));
    // A type without a unary_op slot: identity hash, truth True, others raise.
    gk_obj_t range = gk_obj_new_range(0, 3, 1);
    EXPECT_EQ(raise_text([&] { gk_unary_op(GK_UNARY_OP_NEGATIVE, range); }),
        "TypeError: unsupported type for __neg__: 'range'");
    // INT_MAYBE only asks whether a conversion exists, so an unsuitable type yields GK_OBJ_NULL,
    // where NEGATIVE on the same range raises.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_INT_MAYBE, range), GK_OBJ_NULL);
}

// Operand types that implement one form each, for the fallback order.
gk_obj_t reflected_only(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    // GK_OBJ_NULL means "not supported" and lets gk_binary_op try the next form. This operand
    // therefore answers only when it stands on the right of an addition and the operands have been
    // swapped.
    return op == GK_BINARY_OP_REVERSE_ADD ? q("radd") : GK_OBJ_NULL;
}
gk_obj_t plain_only(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    // INPLACE_ADD also gets GK_OBJ_NULL here, which is what forces the step from the in-place form
    // to the plain one.
    return op == GK_BINARY_OP_ADD ? q("add") : GK_OBJ_NULL;
}
// Both types carry the name object, which is why the error texts below say 'object' for either of
// them.
GK_DEFINE_CONST_OBJ_TYPE(reflected_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, binary_op, reflected_only);
GK_DEFINE_CONST_OBJ_TYPE(plain_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, binary_op, plain_only);

TEST_F(RuntimeTest, BinaryOperatorFallbackOrder) {
    gk_obj_t reflected = GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, &reflected_type));
    gk_obj_t plain = GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, &plain_type));
    // The int on the left has no answer for this operand, so the right operand is asked for
    // REVERSE_ADD.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_ADD, i(1), reflected), q("radd"));
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_INPLACE_ADD, plain, i(1)), q("add"));
    // This takes the whole chain: the in-place form fails, then the plain one, and the reflected
    // form finally answers "radd".
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_INPLACE_ADD, i(1), reflected), q("radd"));
    // The message names __sub__ although INPLACE_SUBTRACT was asked for, because the operator has
    // already been turned into its plain form when the last attempt fails.
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_INPLACE_SUBTRACT, i(1), q("s")); }),
        "TypeError: unsupported types for __sub__: 'int', 'str'");
    // The order of the operands matters: the left one knows only REVERSE_ADD and the right one
    // only ADD, so neither is asked for the form it implements.
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_ADD, reflected, plain); }),
        "TypeError: unsupported types for __add__: 'object', 'object'");
    // Comparisons are not reflected.
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_LESS, i(1), plain); }),
        "TypeError: unsupported types for __lt__: 'int', 'object'");
    // Membership without a CONTAINS answer scans by iteration.
    gk_obj_t range = gk_obj_new_range(0, 10, 3);
    // range(0, 10, 3) yields 0, 3, 6 and 9. The scan finds 9 at the last item and has to run out
    // before it can say that 10 is absent.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(9), range), gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(10), range), gk_const_false);
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_IN, i(1), gk_const_none); }),
        "TypeError: 'NoneType' object isn't iterable");
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IS, range, range), gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_NOT_EQUAL, i(1), i(2)), gk_const_true);
}

TEST_F(RuntimeTest, CallsIterationAndUnpacking) {
    EXPECT_EQ(raise_text([] { gk_call_function_0(i(3)); }), "TypeError: 'int' object isn't callable");
    // A list can be iterated but is not itself an iterator, so gk_iternext refuses it; gk_getiter
    // has to come first.
    EXPECT_EQ(raise_text([] { gk_iternext(gk_obj_new_list(0, nullptr)); }),
        "TypeError: 'list' object isn't an iterator");
    gk_obj_t three[3] = {i(1), i(2), i(3)};
    gk_obj_t out[3];
    gk_unpack_sequence(gk_obj_new_tuple(3, three), 3, out);
    // gk_unpack_sequence stores the items in reverse: the last item, 3, lands in out[0] and the
    // first in out[2]. A caller that reads out from the front gets the items backwards.
    EXPECT_EQ(out[0], i(3));
    EXPECT_EQ(out[2], i(1));
    EXPECT_EQ(raise_text([&] { gk_unpack_sequence(gk_obj_new_list(3, three), 2, out); }),
        "ValueError: too many values to unpack (expected 2)");
    // Only the first element of three goes into the tuple. The message reports how many values
    // were found, whereas the "too many" message reports how many were expected.
    EXPECT_EQ(raise_text([&] { gk_unpack_sequence(gk_obj_new_tuple(1, three), 2, out); }),
        "ValueError: need more than 1 values to unpack");
    // A range must give the same two errors as a tuple or list: range(0, 2) supplies 2 of the 3
    // values, and range(0, 4) supplies one too many.
    EXPECT_EQ(raise_text([&] { gk_unpack_sequence(gk_obj_new_range(0, 2, 1), 3, out); }),
        "ValueError: need more than 2 values to unpack");
    EXPECT_EQ(raise_text([&] { gk_unpack_sequence(gk_obj_new_range(0, 4, 1), 3, out); }),
        "ValueError: too many values to unpack (expected 3)");
    gk_unpack_sequence(gk_obj_new_range(5, 7, 1), 2, out);
    EXPECT_EQ(out[0], i(6));
}

TEST_F(RuntimeTest, StarredUnpacking) {
    gk_obj_t five[5] = {i(1), i(2), i(3), i(4), i(5)};
    // The low byte counts the targets before the starred one and the next byte those after it, so
    // this value is 0x101.
    const size_t one_before_one_after = 1 | (1 << 8);
    // The list and range(1, 6) hold the same five values, so both kinds of sequence must give
    // identical results.
    for (gk_obj_t seq : {gk_obj_new_list(5, five), gk_obj_new_range(1, 6, 1)}) {
        gk_obj_t out[3];
        // The array needs before + 1 + after slots, here three. They are filled in reverse: the
        // trailing target 5 first, then the list for the starred target, then the leading target
        // 1.
        gk_unpack_ex(seq, one_before_one_after, out);
        EXPECT_EQ(out[0], i(5));
        EXPECT_EQ(to_text(out[1]), "[2, 3, 4]");
        EXPECT_EQ(out[2], i(1));
        gk_obj_t wide[5];
        // Two targets on each side leave a single item for the star, so [3] sits in the middle
        // slot, wide[2].
        gk_unpack_ex(seq, 2 | (2 << 8), wide);
        EXPECT_EQ(to_text(wide[2]), "[3]");
        EXPECT_EQ(wide[4], i(1));
    }
    gk_obj_t out[3];
    // The starred target may be empty but the other two may not, so one value is too few. The
    // message counts the values that came, not those required.
    EXPECT_EQ(raise_text([&] { gk_unpack_ex(gk_obj_new_tuple(1, five), one_before_one_after, out); }),
        "ValueError: need more than 1 values to unpack");
    EXPECT_EQ(raise_text([&] { gk_unpack_ex(gk_obj_new_range(0, 1, 1), one_before_one_after, out); }),
        "ValueError: need more than 1 values to unpack");
    EXPECT_EQ(raise_text([&] { gk_unpack_ex(gk_obj_new_range(0, 0, 1), one_before_one_after, out); }),
        "ValueError: need more than 0 values to unpack");
}

// Returns [positional..., key, value, ...] of the call it receives.
gk_obj_t record_call(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    gk_obj_t list = gk_obj_new_list(n_args, args);
    // kwargs is null for a call without keywords. The table can have empty slots among its alloc
    // entries, so each one is tested before its key and value are read.
    for (size_t pos = 0; kwargs != nullptr && pos < kwargs->alloc; pos++) {
        if (gk_map_slot_is_filled(kwargs, pos)) {
            gk_obj_list_append(list, kwargs->table[pos].key);
            gk_obj_list_append(list, kwargs->table[pos].value);
        }
    }
    return list;
}
// The minimum of 0 positional arguments lets the same recorder serve every call shape below.
GK_DEFINE_CONST_FUN_OBJ_KW(record_call_obj, 0, record_call);

TEST_F(RuntimeTest, CallsSpreadingStarAndDoubleStarOperands) {
    gk_obj_t two[2] = {i(1), i(2)};
    gk_obj_t three = i(3);
    gk_obj_t d = gk_obj_new_dict(0);
    gk_obj_dict_store(d, q("a"), i(4));
    gk_obj_t od = construct(&gk_type_ordereddict, {}, {{"c", i(6)}});
    // f(*[1, 2], *(3,), 9, **{'a': 4}, b=5, **OrderedDict(c=6))
    gk_obj_t args[] = {GK_OBJ_FROM_PTR(&record_call_obj), gk_obj_new_list(2, two), gk_obj_new_tuple(1, &three), i(9),
        GK_OBJ_NULL, d, q("b"), i(5), GK_OBJ_NULL, od, i(0b011)};
    size_t before = gk_pystack_usage();
    // The count packs 3 positional operands in the low byte and 3 keyword pairs in the next. A
    // pair whose key is GK_OBJ_NULL is a ** operand. The final integer is a bit mask of the *
    // operands: 0b011 spreads the list and the tuple, while bit 2 is clear and 9 is passed as it
    // is.
    gk_obj_t result = gk_call_method_n_kw_var(false, 3 | (3 << 8), args);
    EXPECT_EQ(to_text(result), "[1, 2, 3, 9, 'a', 4, 'b', 5, 'c', 6]");
    // The call may use the pystack for its expanded arguments but has to give all of it back
    // before it returns.
    EXPECT_EQ(gk_pystack_usage(), before);
    // A `*` operand without a length grows the array as it goes; self comes first.
    gk_obj_t many = gk_obj_new_list(0, nullptr);
    for (gk_int_t k = 0; k < 40; k++) {
        gk_obj_list_append(many, i(k));
    }
    // Wrapping the list in an iterator hides its length, so the callee's argument count cannot be
    // known beforehand.
    gk_obj_t iter = gk_getiter(many, nullptr);
    gk_obj_t with_self[] = {GK_OBJ_FROM_PTR(&record_call_obj), q("self"), iter, i(1)};
    // With true, the slot after the callable is self and is not included in the count of 1. The
    // mask i(1) marks the iterator as a * operand, so the recorder sees self and 40 items, 41 in
    // all.
    gk_obj_t spread = gk_call_method_n_kw_var(true, 1, with_self);
    EXPECT_EQ(gk_obj_len(spread), i(41));
    EXPECT_EQ(gk_obj_subscr(spread, i(0), GK_OBJ_SENTINEL), q("self"));
    EXPECT_EQ(gk_obj_subscr(spread, i(-1), GK_OBJ_SENTINEL), i(39));
    gk_obj_t bad[] = {GK_OBJ_FROM_PTR(&record_call_obj), GK_OBJ_NULL, i(3), i(0)};
    // An int is not a mapping and fails as a ** operand. Only the first 19 characters are
    // compared, which leaves the rest of the message open.
    EXPECT_EQ(raise_text([&] { gk_call_method_n_kw_var(false, 1 << 8, bad); }).substr(0, 19),
        "AttributeError: 'in");
    // The failed call has to release its pystack space too, so the usage is the same as before the
    // first call.
    EXPECT_EQ(gk_pystack_usage(), before);
}

// An attr slot that raises: AttributeError for "missing", ValueError otherwise.
void raising_attr(gk_obj_t self, qstr attr, gk_obj_t *dest) {
    if (attr == qstr_from_str("missing")) {
        gk_raise_AttributeError(nullptr);
    }
    gk_raise_ValueError(nullptr);
}
GK_DEFINE_CONST_OBJ_TYPE(raising_attr_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, attr, raising_attr);

gk_obj_t raise_value_error(gk_obj_t arg) {
    gk_raise_ValueError(nullptr);
}
GK_DEFINE_CONST_FUN_OBJ_1(raise_value_error_obj, raise_value_error);

TEST_F(RuntimeTest, ProtectedLookupsAndCalls) {
    gk_obj_t obj = GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, &raising_attr_type));
    // Filling dest with small ints first makes the GK_OBJ_NULL checked below proof that the lookup
    // wrote it.
    gk_obj_t dest[2] = {i(1), i(1)};
    // With false, only an AttributeError is turned into an empty result; the ValueError for
    // "other" still reaches the caller. With true, that one is swallowed as well.
    gk_load_method_protected(obj, qstr_from_str("missing"), dest, false);
    EXPECT_EQ(dest[0], GK_OBJ_NULL);
    EXPECT_EQ(raise_text([&] { gk_load_method_protected(obj, qstr_from_str("other"), dest, false); }), "ValueError");
    gk_load_method_protected(obj, qstr_from_str("other"), dest, true);
    EXPECT_EQ(dest[0], GK_OBJ_NULL);
    EXPECT_EQ(gk_call_function_1_protected(GK_OBJ_FROM_PTR(&raise_value_error_obj), i(0)), GK_OBJ_NULL);
}

// A type with only __getitem__: items 0, 10, 20, then IndexError.
gk_obj_t tens_getitem(gk_obj_t self, gk_obj_t index) {
    gk_int_t k = GK_OBJ_SMALL_INT_VALUE(index);
    // IndexError is how this protocol signals the end: indexes 0, 1 and 2 give 0, 10 and 20, and
    // index 3 stops the iteration.
    if (k >= 3) {
        gk_raise_IndexError(nullptr);
    }
    return i(10 * k);
}
GK_DEFINE_CONST_FUN_OBJ_2(tens_getitem_obj, tens_getitem);
// The table is writable and starts out zeroed; the test below fills its single entry before the
// type is used.
gk_rom_map_elem_t tens_locals_table[1];
gk_obj_dict_t tens_locals = {{&gk_type_dict}, {1, 1, 1, 1, 1, reinterpret_cast<gk_map_elem_t *>(tens_locals_table)}};
GK_DEFINE_CONST_OBJ_TYPE(tens_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, locals_dict, &tens_locals);

TEST_F(RuntimeTest, ObjectsWithOnlyGetitemIterateByIndex) {
    // This must precede the first lookup on tens, because tens_locals reads its entry straight
    // from this table.
    tens_locals_table[0] = {GK_OBJ_NEW_QSTR(GK_QSTR___getitem__), GK_OBJ_FROM_PTR(&tens_getitem_obj)};
    gk_obj_t tens = GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, &tens_type));
    EXPECT_EQ(to_text(construct(&gk_type_list, {tens})), "[0, 10, 20]");
    // Membership uses the same index-based iteration and meets 20 at index 2.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(20), tens), gk_const_true);
    EXPECT_EQ(raise_text([] { gk_getiter(gk_const_none, nullptr); }), "TypeError: 'NoneType' object isn't iterable");
}

TEST_F(RuntimeTest, MethodLookupThroughTheTypeDictionary) {
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    gk_obj_t dest[2];
    // A successful lookup returns a pair: the function in dest[0] and the object to pass as self
    // in dest[1]. The maybe form reports a missing name by GK_OBJ_NULL in dest[0], where
    // gk_load_method raises.
    gk_load_method_maybe(list, qstr_from_str("append"), dest);
    EXPECT_NE(dest[0], GK_OBJ_NULL);
    EXPECT_EQ(dest[1], list);
    gk_load_method_maybe(list, qstr_from_str("nope"), dest);
    EXPECT_EQ(dest[0], GK_OBJ_NULL);
    gk_load_method_maybe(list, GK_QSTR___class__, dest);
    EXPECT_EQ(dest[0], GK_OBJ_FROM_PTR(&gk_type_list));
    EXPECT_EQ(raise_text([&] { gk_load_method(list, qstr_from_str("nope"), dest); }),
        "AttributeError: 'list' object has no attribute 'nope'");
    EXPECT_EQ(raise_text([&] { gk_load_method(GK_OBJ_FROM_PTR(&gk_type_list), qstr_from_str("nope"), dest); }),
        "AttributeError: type object 'list' has no attribute 'nope'");
    // A native method taken from its class checks the type of self.
    gk_load_method(GK_OBJ_FROM_PTR(&gk_type_list), qstr_from_str("append"), dest);
    // Looked up on the class there is no self to bind, so dest[1] is empty and the caller passes
    // the list as the first argument.
    ASSERT_EQ(dest[1], GK_OBJ_NULL);
    gk_obj_t unbound = dest[0];
    gk_call_function_2(unbound, list, i(4));
    EXPECT_EQ(to_text(list), "[4]");
    // Without this type check the native append would treat a tuple's memory as a list.
    EXPECT_EQ(raise_text([&] { gk_call_function_2(unbound, gk_const_empty_tuple, i(4)); }),
        "TypeError: self must be of type list, not tuple");
}

} // namespace
