// The object word, type descriptors and the generic object helpers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "py/obj.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/py/objects_fixture.h"

using namespace otest;

namespace {

// The five shapes a gk_obj_t word can take, as classify reports them and BoundariesOfTheFiveForms
// tabulates them. GK_OBJ_NULL and GK_OBJ_SENTINEL count as pointers here, although neither refers
// to an object.
enum class form { small_int, qstr, immediate, flt, pointer };

// Takes the first predicate that accepts the word, so a word accepted by two predicates is
// reported as the earlier form. The low two bits alone do not settle the form: 0x0000002e and
// 0x0000000a both end in binary 10, yet the first is an immediate and the second a float.
form classify(gk_obj_t o) {
    if (gk_obj_is_small_int(o)) {
        return form::small_int;
    }
    if (gk_obj_is_qstr(o)) {
        return form::qstr;
    }
    if (gk_obj_is_immediate_obj(o)) {
        return form::immediate;
    }
    if (gk_obj_is_float(o)) {
        return form::flt;
    }
    // A failed expectation does not stop the test, so a word that no predicate accepts is recorded
    // as a failure and still comes back as a pointer.
    EXPECT_TRUE(gk_obj_is_obj(o));
    return form::pointer;
}

// Every float bit pattern packs to a float word (and only a float word),
// reads back with the two low mantissa bits refilled from bits 2 and 3, and
// every NaN packs to the one NaN word. Branch-free so that it vectorises: the
// whole range takes about a second. Returns the number of failures.
#pragma GCC push_options
#pragma GCC optimize("O3")
uint32_t count_bad_float_patterns(uint32_t start, uint32_t count) {
    uint32_t failures = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // With the caller's slices this sum never wraps: the last slice starts at 0xf0000000 and
        // ends at 0xffffffff.
        uint32_t bits = start + i;
        uint32_t w = gk_obj_float_bits_to_word(bits);
        // Dropping the sign bit lets one comparison catch NaNs of both signs: 0x7f800000 is
        // infinity and gives 0, while 0x7f800001 and 0xffc00000 give 1.
        uint32_t nan = (bits & 0x7fffffffu) > 0x7f800000u;
        // For 0x3dcccccd the low bits 01 are replaced by bits 2 and 3, both set, which gives
        // 0x3dcccccf. The smallest subnormal, 0x00000001, comes back as zero, and infinity is
        // unchanged because its mantissa bits are all clear.
        uint32_t expect_back = nan ? 0x7fc00000u : ((bits & ~3u) | ((bits >> 2) & 3u));
        // The terms are joined with a bitwise or, so a pattern adds at most 1 however many of them
        // hold. The low two bits must be 10. Low bits 110 under nine clear top bits would collide
        // with the qstr and immediate shapes. The value must read back as expected. A NaN must
        // have become 0x00400002, whose low three bits are 010 and so avoid that collision.
        uint32_t bad = ((w & 3u) != 2u) | ((w & 0xff800007u) == 6u) | (gk_obj_word_to_float_bits(w) != expect_back) |
                       (nan & (w != 0x00400002u));
        failures += bad;
    }
    return failures;
}
#pragma GCC pop_options

}  // namespace

TEST(ObjWord, EveryFloatPatternPacksToAFloatWordAndReadsBack) {
    // In 16 slices, so a failure names its range.
    for (uint32_t slice = 0; slice < 16; ++slice) {
        // Each slice holds 2^28 patterns, so the 32-bit failure count cannot overflow, and sixteen
        // slices cover all 2^32 patterns.
        EXPECT_EQ(count_bad_float_patterns(slice << 28, 1u << 28), 0u) << "slice " << slice;
    }
}

TEST(ObjWord, FloatWorkedExamples) {
    // For the finite and infinite rows the word equals the pattern with its low two bits cleared,
    // plus 0x80800000 modulo 2^32, plus 2. Here 0x3dcccccc becomes 0xbe4ccccc and then 0xbe4cccce.
    EXPECT_EQ(gk_obj_new_float(std::bit_cast<float>(0x3dcccccdu)), 0xbe4ccccEu);  // 0.1
    EXPECT_EQ(std::bit_cast<uint32_t>(gk_obj_float_get(0xbe4ccccEu)), 0x3dcccccfu);
    EXPECT_EQ(gk_obj_new_float(1.0f), 0xc0000002u);
    EXPECT_EQ(gk_obj_float_get(0xc0000002u), 1.0f);
    // The same sum wraps 0x7f800000 round to zero, which leaves just the 2. Negative infinity
    // differs in bit 31 alone.
    EXPECT_EQ(gk_obj_new_float(INFINITY), 0x00000002u);
    EXPECT_EQ(gk_obj_new_float(-INFINITY), 0x80000002u);
    // The sign of a NaN is lost in packing, so NaNs of either sign end up as the same word.
    EXPECT_EQ(gk_obj_new_float(-NAN), 0x00400002u);
    // Constants packed at build time: e, pi.
    constexpr gk_obj_t e = GK_OBJ_NEW_CONST_FLOAT(2.71828182846f);
    // The mask is needed because reading back refills the low two bits instead of restoring them:
    // 0x402df854 returns as 0x402df855, and pi's 0x40490fdb returns as 0x40490fda.
    EXPECT_EQ(gk_obj_word_to_float_bits(e) & ~3u, 0x402df854u & ~3u);
    EXPECT_EQ(gk_obj_word_to_float_bits(GK_OBJ_NEW_CONST_FLOAT(3.14159265359f)) & ~3u, 0x40490fdbu & ~3u);
}

TEST(ObjWord, BoundariesOfTheFiveForms) {
    // The rows sit on either side of the borders between forms. A change to the tag bits or to the
    // qstr range should show up here first, as a word that moves to a neighbouring form.
    struct {
        gk_obj_t word;
        form kind;
    } const cases[] = {
        {GK_OBJ_NEW_SMALL_INT(0), form::small_int},
        {GK_OBJ_NEW_SMALL_INT(GK_SMALL_INT_MAX), form::small_int},
        {GK_OBJ_NEW_SMALL_INT(GK_SMALL_INT_MIN), form::small_int},
        {0xffffffffu, form::small_int},
        {GK_OBJ_NEW_QSTR(0), form::qstr},
        {GK_OBJ_NEW_QSTR((1u << 19) - 1), form::qstr},
        {0x00800006u, form::flt},  // qstr 2^19 would need bit 23
        {0x80000006u, form::flt},
        {gk_const_none, form::immediate},
        {gk_const_false, form::immediate},
        {gk_const_true, form::immediate},
        {0x0000002eu, form::immediate},  // k = 2, unassigned but immediate-shaped
        {0x00000002u, form::flt},        // +inf
        {0x80000002u, form::flt},        // -inf
        {0x0000000au, form::flt},
        {GK_OBJ_NULL, form::pointer},
        {GK_OBJ_SENTINEL, form::pointer},
        {0x20000010u, form::pointer},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classify(c.word), c.kind) << std::hex << c.word;
    }
    // A small int n is stored as 2n + 1, so the largest, 2^30 - 1, gives 0x7fffffff and the
    // smallest, -2^30, gives 0x80000001. Reading the value back has to keep the sign, or
    // 0xffffffff would not yield -1.
    EXPECT_EQ(GK_OBJ_NEW_SMALL_INT(GK_SMALL_INT_MAX), 0x7fffffffu);
    EXPECT_EQ(GK_OBJ_NEW_SMALL_INT(GK_SMALL_INT_MIN), 0x80000001u);
    EXPECT_EQ(GK_OBJ_SMALL_INT_VALUE(0x80000001u), GK_SMALL_INT_MIN);
    EXPECT_EQ(GK_OBJ_SMALL_INT_VALUE(0xffffffffu), -1);
    EXPECT_EQ(GK_OBJ_QSTR_VALUE(GK_OBJ_NEW_QSTR(12345)), 12345u);
    EXPECT_EQ(GK_OBJ_IMMEDIATE_OBJ_VALUE(gk_const_true), 3u);

    // A number fits when the top two bits of its 32-bit pattern agree, since doubling it then
    // keeps the sign. 0x3fffffff fits and 0x40000000 does not. The two INT32 extremes lose their
    // sign when doubled, so they catch a check that looks at a wrapped result.
    struct {
        gk_int_t n;
        bool fits;
    } const fits[] = {
        {0, true}, {GK_SMALL_INT_MAX, true}, {GK_SMALL_INT_MAX + 1, false},
        {GK_SMALL_INT_MIN, true}, {GK_SMALL_INT_MIN - 1, false}, {INT32_MIN, false}, {INT32_MAX, false}, {-1, true},
    };
    for (const auto &c : fits) {
        EXPECT_EQ(GK_SMALL_INT_FITS(c.n), c.fits) << c.n;
    }
}

// Unlike the word tests above, these need a live interpreter, so they derive from ObjectsTest,
// whose SetUp builds a fresh heap, qstr table and exception state for each test.
class ObjHelpers : public ObjectsTest {};

TEST_F(ObjHelpers, TypeOfEachForm) {
    // Words without a pointer have no header to read a type from, so the type must follow from the
    // word itself. None and the two bools are all immediates but map to two different types, and a
    // type object's own type is gk_type_type.
    struct {
        gk_obj_t word;
        const gk_obj_type_t *type;
    } const cases[] = {
        {GK_OBJ_NEW_SMALL_INT(7), &gk_type_int},
        {GK_OBJ_NEW_QSTR(GK_QSTR_args), &gk_type_str},
        {GK_OBJ_NEW_QSTR(GK_QSTR_args + 1), &gk_type_str},
        {gk_const_none, &gk_type_NoneType},
        {gk_const_false, &gk_type_bool},
        {gk_const_true, &gk_type_bool},
        {gk_obj_new_float(2.5f), &gk_type_float},
        {gk_const_ellipsis, &gk_type_singleton},
        {GK_OBJ_FROM_PTR(&gk_type_int), &gk_type_type},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gk_obj_get_type(c.word), c.type) << std::hex << c.word;
    }
    EXPECT_STREQ(gk_obj_get_type_str(gk_const_none), "NoneType");
}

TEST_F(ObjHelpers, PrintingOfTheBuiltInTypes) {
    // The print kind matters as much as the value: None and the bools have their own spelling for
    // JSON. GK_OBJ_NULL must print as a marker and not be followed as a pointer.
    struct {
        gk_obj_t word;
        gk_print_kind_t kind;
        const char *text;
    } const cases[] = {
        {gk_const_none, PRINT_REPR, "None"},
        {gk_const_none, PRINT_JSON, "null"},
        {gk_const_true, PRINT_STR, "True"},
        {gk_const_false, PRINT_JSON, "false"},
        {gk_const_ellipsis, PRINT_REPR, "Ellipsis"},
        {gk_const_notimplemented, PRINT_STR, "NotImplemented"},
        {GK_OBJ_NEW_SMALL_INT(-42), PRINT_REPR, "-42"},
        {GK_OBJ_FROM_PTR(&gk_type_bool), PRINT_REPR, "<class 'bool'>"},
        {GK_OBJ_NULL, PRINT_REPR, "(nil)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(to_text(c.word, c.kind), c.text);
    }
}

TEST_F(ObjHelpers, PrintingStopsWhileAnExceptionIsPendingAndJsonNeedsTheFlag) {
    // The pending exception is set by hand, without a raise. While it is set, printing yields no
    // text.
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception));
    EXPECT_EQ(to_text(gk_const_true), "");
    // This must be cleared before going on, because raise_text prints the caught exception through
    // the same helper and would otherwise return an empty string.
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    EXPECT_EQ(raise_text([] { to_text(gk_const_ellipsis, PRINT_JSON); }),
              "TypeError: can't convert  to json");  // the singleton type's name is empty
    // A bare object instance has a type with a name, so the JSON error can quote it. Its ordinary
    // printed form falls back to that name in angle brackets.
    gk_obj_t object = gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_object), 0, 0, nullptr);
    EXPECT_EQ(raise_text([&] { to_text(object, PRINT_JSON); }), "TypeError: can't convert object to json");
    EXPECT_EQ(to_text(object), "<object>");
}

// A type that counts the calls of its binary_op and answers equality with a
// fixed result; flags vary per instance of the test.
int compare_calls;
gk_obj_t counting_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    // Counted before the operator is looked at, so a call for an unsupported operator is counted
    // too.
    ++compare_calls;
    if (op == GK_BINARY_OP_NOT_EQUAL) {
        return gk_const_false;  // deliberately inconsistent, to see who answered
    }
    return op == GK_BINARY_OP_EQUAL ? gk_const_true : GK_OBJ_NULL;
}
// Without a flag, this type is asked about equality just when both operands have the same type.
GK_DEFINE_CONST_OBJ_TYPE(plain_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, binary_op, counting_binary_op);
// The flag makes the type willing to compare itself with operands of other types, whichever side
// it stands on.
GK_DEFINE_CONST_OBJ_TYPE(other_type, GK_QSTR_object, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, binary_op,
                         counting_binary_op);
GK_DEFINE_CONST_OBJ_TYPE(neq_type, GK_QSTR_object, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_EQ_HAS_NEQ_TEST,
                         binary_op, counting_binary_op);
// A bare gk_obj_base_t holding a type pointer is enough of an object for dispatch. plain_a and
// plain_b share a type but have different addresses, which separates the identity shortcut from a
// real call.
const gk_obj_base_t plain_a = {&plain_type}, plain_b = {&plain_type};
const gk_obj_base_t other_a = {&other_type}, neq_a = {&neq_type};

TEST_F(ObjHelpers, EqualityConsultsTypesInOrder) {
    // One NaN word is used on both sides, so a plain comparison of words would wrongly call the
    // operands equal. Floats therefore have to be handled before the identity shortcut.
    gk_obj_t nan = gk_obj_new_float(NAN);
    gk_obj_t pa = GK_OBJ_FROM_PTR(&plain_a), pb = GK_OBJ_FROM_PTR(&plain_b);
    gk_obj_t oa = GK_OBJ_FROM_PTR(&other_a), na = GK_OBJ_FROM_PTR(&neq_a);
    struct {
        gk_binary_op_t op;
        gk_obj_t lhs, rhs;
        gk_obj_t result;
        int calls;
    } const cases[] = {
        {GK_BINARY_OP_EQUAL, nan, nan, gk_const_false, 0},  // identity does not imply equality
        {GK_BINARY_OP_EQUAL, GK_OBJ_NEW_SMALL_INT(1), gk_obj_new_float(1.0f), gk_const_true, 0},
        {GK_BINARY_OP_EQUAL, gk_obj_new_float(1.0f), GK_OBJ_NEW_SMALL_INT(1), gk_const_true, 0},
        {GK_BINARY_OP_EQUAL, GK_OBJ_NEW_QSTR(GK_QSTR_args), GK_OBJ_NEW_SMALL_INT(1), gk_const_false, 0},
        {GK_BINARY_OP_EQUAL, gk_const_true, GK_OBJ_NEW_SMALL_INT(1), gk_const_true, 0},
        {GK_BINARY_OP_EQUAL, GK_OBJ_NEW_SMALL_INT(1), GK_OBJ_NEW_SMALL_INT(2), gk_const_false, 0},
        {GK_BINARY_OP_EQUAL, pa, pa, gk_const_true, 0},       // identical, reflexive: no call
        {GK_BINARY_OP_EQUAL, pa, pb, gk_const_true, 1},       // same type: asked
        {GK_BINARY_OP_EQUAL, pa, gk_const_none, gk_const_false, 0},  // other type, no flag: not asked
        {GK_BINARY_OP_EQUAL, gk_const_none, oa, gk_const_true, 1},   // right type has the flag
        {GK_BINARY_OP_NOT_EQUAL, oa, gk_const_none, gk_const_false, 1},  // inverted EQUAL answer
        {GK_BINARY_OP_NOT_EQUAL, na, gk_const_none, gk_const_false, 1},  // its own NOT_EQUAL answer
        {GK_BINARY_OP_NOT_EQUAL, nan, nan, gk_const_true, 0},
    };
    for (const auto &c : cases) {
        // The counter is global to the file, so it has to start from zero for each row.
        compare_calls = 0;
        EXPECT_EQ(gk_obj_equal_not_equal(c.op, c.lhs, c.rhs), c.result) << std::hex << c.lhs << " " << c.rhs;
        // The count covers counting_binary_op alone. Rows made of built-in values therefore expect
        // 0, and the rows with pa, oa or na show whether the type was consulted or a shortcut
        // answered.
        EXPECT_EQ(compare_calls, c.calls) << std::hex << c.lhs << " " << c.rhs;
    }
}

TEST_F(ObjHelpers, TruthAndBoolArithmetic) {
    gk_obj_t empty = gk_obj_new_list(0, nullptr);
    gk_obj_t item = GK_OBJ_NEW_SMALL_INT(0);
    gk_obj_t one = gk_obj_new_list(1, &item);
    gk_obj_t object = gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_object), 0, 0, nullptr);
    EXPECT_FALSE(gk_obj_is_true(empty));
    // A list is true by its length, not its contents: this one holds a single 0 and is still true.
    EXPECT_TRUE(gk_obj_is_true(one));
    EXPECT_TRUE(gk_obj_is_true(object));  // neither BOOL nor LEN
    EXPECT_FALSE(gk_obj_is_true(gk_obj_new_float(0.0f)));
    // NaN is true because it does not compare equal to zero.
    EXPECT_TRUE(gk_obj_is_true(gk_obj_new_float(NAN)));
    EXPECT_FALSE(gk_obj_is_true(GK_OBJ_NEW_SMALL_INT(0)));
    // Bools act as 0 and 1 in arithmetic and the result is a small int, so True + True is 2 and
    // not a bool.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_ADD, gk_const_true, gk_const_true), GK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_NEGATIVE, gk_const_true), GK_OBJ_NEW_SMALL_INT(-1));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, gk_const_true), GK_OBJ_NEW_SMALL_INT(1));
    // The maybe form reports a missing length as GK_OBJ_NULL, where gk_obj_len raises a TypeError.
    EXPECT_EQ(gk_obj_len_maybe(gk_const_true), GK_OBJ_NULL);
    gk_obj_t arg = GK_OBJ_NEW_SMALL_INT(3);
    EXPECT_EQ(gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_bool), 1, 0, &arg), gk_const_true);
    EXPECT_EQ(gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_bool), 1, 0, &empty), gk_const_false);
    EXPECT_EQ(gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_bool), 0, 0, nullptr), gk_const_false);
}

TEST_F(ObjHelpers, ConversionsToMachineValues) {
    gk_int_t i = 0;
    gk_float_t f = 0;
    EXPECT_TRUE(gk_obj_get_int_maybe(gk_const_true, &i) && i == 1);
    EXPECT_TRUE(gk_obj_get_int_maybe(GK_OBJ_NEW_SMALL_INT(GK_SMALL_INT_MIN), &i) && i == GK_SMALL_INT_MIN);
    // A float is refused even when it holds a whole number, so no fraction can be dropped
    // unnoticed. The opposite direction, int to float, is accepted.
    EXPECT_FALSE(gk_obj_get_int_maybe(gk_obj_new_float(1.0f), &i));
    EXPECT_TRUE(gk_obj_get_float_maybe(GK_OBJ_NEW_SMALL_INT(-3), &f) && f == -3.0f);
    EXPECT_TRUE(gk_obj_get_float_maybe(gk_const_false, &f) && f == 0.0f);
    EXPECT_FALSE(gk_obj_get_float_maybe(gk_const_none, &f));
    EXPECT_EQ(raise_text([] { gk_obj_get_int(gk_const_none); }), "TypeError: can't convert NoneType to int");
    EXPECT_EQ(raise_text([] { gk_obj_get_float(gk_const_none); }), "TypeError: can't convert NoneType to float");
    // 2^30 is one more than GK_SMALL_INT_MAX, so the value needs an object on the heap. The next
    // line checks that the maximum itself still packs into the word.
    EXPECT_FALSE(gk_obj_is_small_int(gk_obj_new_int(gk_int_t(1) << 30)));
    EXPECT_EQ(gk_obj_new_int(GK_SMALL_INT_MAX), GK_OBJ_NEW_SMALL_INT(GK_SMALL_INT_MAX));
    gk_obj_t items[2] = {GK_OBJ_NEW_SMALL_INT(1), GK_OBJ_NEW_SMALL_INT(2)};
    gk_obj_t list = gk_obj_new_list(2, items);
    // The length is checked before the items are used, so out is never read here.
    EXPECT_EQ(raise_text([&] {
                  gk_obj_t *out;
                  gk_obj_get_array_fixed_n(list, 3, &out);
              }),
              "ValueError: requested length 3 but object has length 2");
    EXPECT_EQ(raise_text([] {
                  size_t n;
                  gk_obj_t *out;
                  gk_obj_get_array(gk_const_none, &n, &out);
              }),
              "TypeError: object 'NoneType' isn't a tuple or list");
}

TEST_F(ObjHelpers, IndicesAreCheckedOrClamped) {
    // Each index is applied to a length of 2. A negative index has the length added once: -1
    // becomes 1, while -3 becomes -1 and raises. In slice mode the result is clamped to 0..2
    // instead, so 5 gives 2, one past the last item, and -9 gives 0. True counts as index 1.
    struct {
        gk_obj_t index;
        bool is_slice;
        gk_int_t position;  // -1: raises
    } const cases[] = {
        {GK_OBJ_NEW_SMALL_INT(0), false, 0}, {GK_OBJ_NEW_SMALL_INT(-1), false, 1},
        {GK_OBJ_NEW_SMALL_INT(-2), false, 0}, {GK_OBJ_NEW_SMALL_INT(2), false, -1},
        {GK_OBJ_NEW_SMALL_INT(5), false, -1}, {GK_OBJ_NEW_SMALL_INT(-3), false, -1},
        {GK_OBJ_NEW_SMALL_INT(5), true, 2},   {GK_OBJ_NEW_SMALL_INT(-9), true, 0},
        {gk_const_true, false, 1},
    };
    for (const auto &c : cases) {
        size_t position = 0;
        // raised returns GK_OBJ_NULL when the call finishes normally, which tells a valid position
        // apart from the initial 0.
        gk_obj_t exc = raised([&] { position = gk_get_index(&gk_type_list, 2, c.index, c.is_slice); });
        if (c.position < 0) {
            EXPECT_EQ(to_text(exc, PRINT_EXC), "IndexError: index out of range");
        } else {
            EXPECT_EQ(exc, GK_OBJ_NULL);
            EXPECT_EQ(position, size_t(c.position));
        }
    }
    EXPECT_EQ(raise_text([] { gk_get_index(&gk_type_list, 2, GK_OBJ_NEW_QSTR(GK_QSTR_args), false); }),
              "TypeError: list indices must be integers, not str");
}

TEST_F(ObjHelpers, SubscriptionAndLengthErrors) {
    gk_obj_t none = gk_const_none;
    // The last argument of gk_obj_subscr selects the operation: GK_OBJ_SENTINEL loads, GK_OBJ_NULL
    // deletes and any other value stores. Each operation has its own message.
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(none, GK_OBJ_NEW_SMALL_INT(0), GK_OBJ_SENTINEL); }),
              "TypeError: 'NoneType' object isn't subscriptable");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(none, GK_OBJ_NEW_SMALL_INT(0), GK_OBJ_NULL); }),
              "TypeError: 'NoneType' object doesn't support item deletion");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(none, GK_OBJ_NEW_SMALL_INT(0), none); }),
              "TypeError: 'NoneType' object doesn't support item assignment");
    EXPECT_EQ(raise_text([&] { gk_obj_len(none); }), "TypeError: object of type 'NoneType' has no len()");
    gk_buffer_info_t info;
    // As with the length, there is a form that returns false and a form that raises.
    EXPECT_FALSE(gk_get_buffer(none, &info, GK_BUFFER_READ));
    EXPECT_EQ(raise_text([&] { gk_get_buffer_raise(none, &info, GK_BUFFER_READ); }),
              "TypeError: object with buffer protocol required");
}

TEST_F(ObjHelpers, ObjectMethodsRefuseNativeInstances) {
    gk_obj_t dest[2];
    // Looked up on the type itself, the method comes back unbound, so the call passes the receiver
    // as the first of its three arguments. A small int serves as a receiver that is not an
    // instance of a user class.
    gk_load_method(GK_OBJ_FROM_PTR(&gk_type_object), GK_QSTR___setattr__, dest);
    gk_obj_t args[3] = {GK_OBJ_NEW_SMALL_INT(5), GK_OBJ_NEW_QSTR(GK_QSTR_args), gk_const_none};
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(dest[0], 3, 0, args); }), "TypeError: arg must be user-type");
    gk_load_method(GK_OBJ_FROM_PTR(&gk_type_object), GK_QSTR___new__, dest);
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(dest[0], 1, 0, args); }),
              "TypeError: __new__ arg must be a user-type");
    // The argument pointer is null although one argument is announced, so this relies on the count
    // being rejected before the arguments are read.
    EXPECT_EQ(raise_text([] { gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_object), 1, 0, nullptr); }),
              "TypeError: function takes 0 positional arguments but 1 were given");
}

// Slot indices follow the listing order of the definition, not the kind order.
gk_obj_t call_slot(gk_obj_t, size_t, size_t, const gk_obj_t *) { return gk_const_true; }
// The body can stay empty because the slot test checks where functions are stored and does not
// call them.
void attr_slot(gk_obj_t, qstr, gk_obj_t *) {}
void print_slot(const gk_print_t *print, gk_obj_t, gk_print_kind_t) { gk_print_str(print, "listed"); }
GK_DEFINE_CONST_OBJ_TYPE(listed_type, GK_QSTR_function, GK_TYPE_FLAG_NONE, print, print_slot, attr, attr_slot, call,
                         call_slot);

TEST(ObjType, SlotsAreNumberedInListingOrder) {
    // Numbering starts at 1 so that 0 can mean an absent slot, as make_new shows. The order print,
    // attr, call comes from the definition above.
    EXPECT_EQ(listed_type.slot_index_print, 1);
    EXPECT_EQ(listed_type.slot_index_attr, 2);
    EXPECT_EQ(listed_type.slot_index_call, 3);
    EXPECT_EQ(listed_type.slot_index_make_new, 0);
    EXPECT_EQ(GK_OBJ_TYPE_GET_SLOT(&listed_type, call), &call_slot);
    // The OR_NULL form is the one to use when a slot may be absent.
    EXPECT_EQ(GK_OBJ_TYPE_GET_SLOT_OR_NULL(&listed_type, subscr), nullptr);
    // With four-byte pointers the three slots take 12 bytes, which leaves 20 for the fixed part of
    // the descriptor.
    EXPECT_EQ(sizeof(gk_obj_type_t) + 3 * sizeof(void *), 32u);
}
