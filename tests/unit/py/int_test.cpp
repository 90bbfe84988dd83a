// Integers: operations on values from 0 to several hundred digits against
// CPython's results, and the conversions, errors and helpers around them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "py/map.h"
#include "py/mpz.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "text_fixture.h"

namespace {

// Operands and results are kept as text, so a row can hold numbers wider than any machine type.
// The meaning of b depends on op: usually the right operand, but the number base for "base". Only
// "pow3" computes with c, as its modulus.
struct int_case_t {
    const char *op;
    const char *a;
    const char *b;
    const char *c;
    const char *expected;
};

const int_case_t int_cases[] = {
#include "int_cases.inc"
};

gk_obj_t parse(const char *text, int base = 10) {
    return gk_parse_num_integer(text, strlen(text), base, nullptr);
}

// Collects the str() form in a std::string, so results of any size can be compared with the
// expected text.
std::string text_of(gk_obj_t o) {
    string_sink_t sink;
    gk_obj_print_helper(&sink.print, o, PRINT_STR);
    return sink.text;
}

// Names are compared by content in a linear search. An unknown name records a non-fatal failure
// and the row then runs as an addition, because the function still has to return some operator.
gk_binary_op_t binary_op_of(const std::string &op) {
    static const struct {
        const char *name;
        gk_binary_op_t op;
    } ops[] = {
        {"+", GK_BINARY_OP_ADD},     {"-", GK_BINARY_OP_SUBTRACT},    {"*", GK_BINARY_OP_MULTIPLY},
        {"//", GK_BINARY_OP_FLOOR_DIVIDE}, {"%", GK_BINARY_OP_MODULO}, {"&", GK_BINARY_OP_AND},
        {"|", GK_BINARY_OP_OR},      {"^", GK_BINARY_OP_XOR},         {"<", GK_BINARY_OP_LESS},
        {">", GK_BINARY_OP_MORE},    {"==", GK_BINARY_OP_EQUAL},      {"<=", GK_BINARY_OP_LESS_EQUAL},
        {">=", GK_BINARY_OP_MORE_EQUAL}, {"divmod", GK_BINARY_OP_DIVMOD}, {"<<", GK_BINARY_OP_LSHIFT},
        {">>", GK_BINARY_OP_RSHIFT}, {"**", GK_BINARY_OP_POWER},
    };
    for (const auto &entry : ops) {
        if (op == entry.name) {
            return entry.op;
        }
    }
    ADD_FAILURE() << "unknown operation " << op;
    return GK_BINARY_OP_ADD;
}

class IntTest : public TextHeapTest {};

TEST_F(IntTest, AgreesWithCPython) {
    int failures = 0;
    for (const int_case_t &c : int_cases) {
        std::string op = c.op;
        std::string got;
        // Parsing happens inside the lambda too, so an exception from a malformed operand counts
        // against its own row instead of ending the loop.
        gk_obj_t exc = raised([&] {
            gk_obj_t result;
            if (op == "~") {
                result = gk_unary_op(GK_UNARY_OP_INVERT, parse(c.a));
            } else if (op == "pow3") {
                result = gk_obj_int_pow3(parse(c.a), parse(c.b), parse(c.c));
            } else if (op == "base") {
                result = parse(c.a, atoi(c.b));
            } else {
                result = gk_binary_op(binary_op_of(op), parse(c.a), parse(c.b));
            }
            got = text_of(result);
        });
        // The increment runs only for a failing row, because of the short-circuit, and only the
        // first ten failures are printed. With 25 bad rows there are ten messages, and the check
        // after the loop reports the total of 25.
        if ((exc != GK_OBJ_NULL || got != c.expected) && ++failures <= 10) {
            ADD_FAILURE() << c.a << " " << op << " " << c.b << " " << c.c << ": got " << (exc ? "an exception" : got)
                          << ", want " << c.expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace

namespace {

gk_obj_t hash_of(gk_obj_t o) {
    return gk_unary_op(GK_UNARY_OP_HASH, o);
}

TEST_F(IntTest, EqualIntsAndFloatsHashAlike) {
    // Each value is exactly representable in single precision: 5, powers of two with either sign,
    // and the largest finite float at the end. A rounded conversion would make the two objects
    // unequal and the hash comparison meaningless.
    for (const char *text : {"5", "16777216", "-1073741824", "1073741824", "2147483648", "-2147483648", "1099511627776",
                             "-1099511627776", "340282346638528859811704183484516925440"}) {
        gk_obj_t i = parse(text);
        gk_obj_t f = gk_obj_new_float(gk_obj_int_as_float(i));
        // Equality is the precondition for demanding equal hashes, so a mismatch here ends the
        // test.
        ASSERT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, i, f), gk_const_true) << text;
        EXPECT_EQ(hash_of(i), hash_of(f)) << text;
    }
    // A heap record holding a small value hashes as that value.
    EXPECT_EQ(hash_of(gk_obj_new_int_from_ll(5)), GK_OBJ_NEW_SMALL_INT(5));
}

TEST_F(IntTest, ConversionsAndErrors) {
    // The small-int range ends at 2^30 - 1; the next value up needs a heap record.
    EXPECT_TRUE(gk_obj_is_small_int(parse("1073741823")));
    EXPECT_FALSE(gk_obj_is_small_int(parse("1073741824")));
    // Both operands are heap integers but the difference is 0. Comparing object words directly
    // requires the result to be brought back to small form, not left as a heap record holding
    // zero.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_SUBTRACT, parse("2147483648"), parse("2147483648")), GK_OBJ_NEW_SMALL_INT(0));
    EXPECT_FALSE(gk_obj_is_small_int(gk_obj_new_int_from_float(2.5e9f)));
    EXPECT_EQ(text_of(gk_obj_new_int_from_float(2.5e9f)), "2500000000");
    // Conversion truncates towards zero, so -0.5 gives 0 where rounding down would give -1.
    EXPECT_EQ(gk_obj_new_int_from_float(-0.5f), GK_OBJ_NEW_SMALL_INT(0));
    // The lowest small int, -2^30, must still come out in small form.
    EXPECT_EQ(gk_obj_new_int_from_float(-1073741824.0f), GK_OBJ_NEW_SMALL_INT(-1073741824));
    EXPECT_TRUE(is_exception(raised([] { gk_obj_new_int_from_float(NAN); }), &gk_type_ValueError,
                             "can't convert NaN to int"));
    EXPECT_TRUE(is_exception(raised([] { gk_obj_new_int_from_float(-INFINITY); }), &gk_type_OverflowError,
                             "can't convert inf to int"));
    EXPECT_TRUE(is_exception(raised([] { gk_binary_op(GK_BINARY_OP_RSHIFT, parse("-1099511627776"), parse("-1")); }),
                             &gk_type_ValueError, "negative shift count"));
    EXPECT_TRUE(is_exception(raised([] { gk_binary_op(GK_BINARY_OP_MODULO, parse("1099511627776"), parse("0")); }),
                             &gk_type_ZeroDivisionError, nullptr));
    // 2^31 is one more than a signed 32-bit word holds. The next check takes a value beyond the
    // small-int range that still fits the word.
    EXPECT_TRUE(is_exception(raised([] { gk_obj_int_get_checked(parse("2147483648")); }), &gk_type_OverflowError,
                             "overflow converting long int to machine word"));
    EXPECT_EQ(gk_obj_int_get_checked(parse("-2147483647")), -2147483647);
    // A zero modulus raises ValueError here, unlike the % operator above, which raises
    // ZeroDivisionError.
    EXPECT_TRUE(is_exception(raised([] { gk_obj_int_pow3(parse("2"), parse("10"), parse("0")); }),
                             &gk_type_ValueError, "divide by zero"));
    // Modular powers at the corners: zero base, exponent 0, modulus of magnitude 1.
    EXPECT_EQ(text_of(gk_obj_int_pow3(parse("0"), parse("0"), parse("5"))), "1");
    // 0 to the power 0 is 1, but the result must still be reduced: 1 mod 1 is 0.
    EXPECT_EQ(text_of(gk_obj_int_pow3(parse("0"), parse("0"), parse("1"))), "0");
    EXPECT_EQ(text_of(gk_obj_int_pow3(parse("0"), parse("5"), parse("7"))), "0");
    EXPECT_EQ(text_of(gk_obj_int_pow3(parse("7"), parse("2"), parse("1"))), "0");
    // The result takes the sign of the modulus: 3 to the power 0 is 1, and 1 - 5 = -4.
    EXPECT_EQ(text_of(gk_obj_int_pow3(parse("3"), parse("0"), parse("-5"))), "-4");
}

TEST_F(IntTest, FormattedInBasesWithGrouping) {
    struct {
        const char *value;
        int base;
        const char *prefix;
        // base_char selects the case of digits above 9, and a comma of 0 turns grouping off. In
        // these cases ',' separates groups of three digits and '_' groups of four, so 74565, which
        // is 0x12345, becomes 1_2345.
        char base_char, comma;
        const char *text;
    } cases[] = {
        {"1234567", 10, "", 'a', ',', "1,234,567"},
        {"74565", 16, "", 'a', '_', "1_2345"},
        {"123", 10, "", 'a', ',', "123"},
        {"-1099511627775", 16, "0x", 'A', 0, "-0xFFFFFFFFFF"},
        {"0", 2, "0b", 'a', 0, "0b0"},
        {"-123456789012345678901234567890", 10, "", 'a', ',', "-123,456,789,012,345,678,901,234,567,890"},
        {"1099511627776", 8, "0o", 'a', '_', "0o20_0000_0000_0000"},
    };
    for (const auto &c : cases) {
        // Four bytes are too few for most of these texts, so the formatter has to replace the
        // buffer through buf and size. The result is read only through the returned pointer and
        // length.
        char small[4];
        char *buf = small;
        size_t size = sizeof(small), length;
        char *text = gk_obj_int_formatted(&buf, &size, &length, parse(c.value), c.base, c.prefix, c.base_char, c.comma);
        EXPECT_EQ(std::string(text, length), c.text);
        EXPECT_EQ(strlen(text), length);
    }
}

// A division whose first quotient estimate, from the top two remainder digits
// over the normalised top divisor digit, exceeds one digit (found by
// simulating the estimate). The random table above also fails without the
// clamp of that estimate.
TEST(Mpz, DivisionAtTheDigitLimits) {
    // Digits are 16 bits wide, least significant first. Shifted left by one bit, the divisor's top
    // digit becomes 0xfffe and the dividend begins 0xfffe, 0x5eb4. Then 0xfffe5eb4 / 0xfffe gives
    // 0x10000, one more than a digit can hold.
    mpz_dig_t ud[] = {0xffff, 0x30d3, 0x2f5a, 0x7fff};
    mpz_dig_t vd[] = {0x7fff, 0x7fff};
    mpz_t u = {0, 1, 4, 4, ud}, v = {0, 1, 2, 2, vd}, q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    // Heap for the results.
    alignas(16) static uint8_t heap[8192];
    // This test does not use the heap fixture, so it sets up its own heap before the division
    // needs storage for q and r, and shuts it down at the end.
    gc_init(heap, heap + sizeof(heap));
    mpz_divmod_inpl(&q, &r, &u, &v);
    // Check q * v + r == u.
    mpz_t back;
    mpz_init_zero(&back);
    mpz_mul_inpl(&back, &q, &v);
    mpz_add_inpl(&back, &back, &r);
    EXPECT_EQ(mpz_cmp(&back, &u), 0);
    // The identity alone would also accept q = 0 with r = u; the remainder must be below the
    // divisor as well. Both are non-negative, so comparing digits is enough.
    EXPECT_LT(mpn_cmp(r.dig, r.len, v.dig, v.len), 0);
    const mpz_dig_t quotient[] = {0x5eb5, 0xffff};
    EXPECT_EQ(mpn_cmp(q.dig, q.len, quotient, 2), 0);
    gc_deinit();
}

} // namespace

namespace {

// self.name(args...) with the keyword pairs at the end of args.
gk_obj_t call_method(gk_obj_t self, qstr name, std::initializer_list<gk_obj_t> args, size_t n_kw = 0) {
    // Slots 0 and 1 are filled by the method lookup and arguments start at slot 2, which leaves
    // room for six values, counting each keyword's name and value separately.
    gk_obj_t call[8];
    gk_load_method(self, name, call);
    size_t n = 2;
    for (gk_obj_t a : args) {
        call[n++] = a;
    }
    // Each keyword pair takes two slots. For to_bytes(2, "little", signed=True), n ends at 6 and
    // n_kw is 1, giving 6 - 2 - 2 = 2 positional arguments.
    return gk_call_method_n_kw(n - 2 - 2 * n_kw, n_kw, call);
}

// int.from_bytes through the class-method record in the type's table.
gk_obj_t from_bytes(gk_obj_t data, const char *order) {
    // Has to match the layout of the runtime's class-method record, since the table entry is cast
    // to it to reach the wrapped function.
    struct classmethod_t {
        gk_obj_base_t base;
        gk_obj_t fun;
    };
    gk_map_t *map = &gk_obj_cast<gk_obj_dict_t>(GK_OBJ_FROM_PTR(GK_OBJ_TYPE_GET_SLOT(&gk_type_int, locals_dict)))->map;
    gk_map_elem_t *elem = gk_map_lookup(map, GK_OBJ_NEW_QSTR(GK_QSTR_from_bytes), GK_MAP_LOOKUP);
    // No binding takes place on this path, so the type is passed explicitly as the first argument.
    gk_obj_t args[3] = {GK_OBJ_FROM_PTR(&gk_type_int), data, GK_OBJ_NEW_QSTR(qstr_from_str(order))};
    return gk_call_function_n_kw(gk_obj_cast<classmethod_t>(elem->value)->fun, 3, 0, args);
}

std::string bytes_hex(gk_obj_t bytes) {
    size_t len;
    const char *data = gk_obj_str_get_data(bytes, &len);
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        char two[3];
        // The cast stops sign extension where char is signed: 0xfe would otherwise print as
        // fffffffe and be cut to ff by the three-byte buffer.
        snprintf(two, sizeof(two), "%02x", (uint8_t)data[i]);
        out += two;
    }
    return out;
}

gk_obj_t q(const char *name) {
    return GK_OBJ_NEW_QSTR(qstr_from_str(name));
}

TEST_F(IntTest, ToBytesAndFromBytes) {
    gk_obj_t sign = GK_OBJ_NEW_QSTR(GK_QSTR_signed);
    EXPECT_EQ(bytes_hex(call_method(parse("255"), GK_QSTR_to_bytes, {GK_OBJ_NEW_SMALL_INT(1), q("big")})), "ff");
    EXPECT_EQ(bytes_hex(call_method(parse("-1"), GK_QSTR_to_bytes,
                                    {GK_OBJ_NEW_SMALL_INT(2), q("little"), sign, gk_const_true}, 1)),
              "ffff");
    // The length exceeds what the value needs, so the upper bytes must be filled with the sign,
    // ff, and not with zeros.
    EXPECT_EQ(bytes_hex(call_method(parse("-2"), GK_QSTR_to_bytes,
                                    {GK_OBJ_NEW_SMALL_INT(6), q("little"), sign, gk_const_true}, 1)),
              "feffffffffff");
    EXPECT_EQ(bytes_hex(call_method(parse("1099511627776"), GK_QSTR_to_bytes, {GK_OBJ_NEW_SMALL_INT(7), q("big")})),
              "00010000000000");
    EXPECT_EQ(bytes_hex(call_method(parse("-1099511627776"), GK_QSTR_to_bytes,
                                    {GK_OBJ_NEW_SMALL_INT(6), q("big"), sign, gk_const_true}, 1)),
              "ff0000000000");
    // Out of range, including negative values without signed=True at any length.
    struct {
        const char *value;
        int length;
        bool is_signed;
        const char *message;
    } bad[] = {
        {"256", 1, false, "value must fit in 1 byte(s)"},
        {"-1", 1, false, "value must fit in 1 byte(s)"},
        {"-1", 8, false, "value must fit in 8 byte(s)"},
        {"-1099511627776", 8, false, "value must fit in 8 byte(s)"},
        {"128", 1, true, "value must fit in 1 byte(s)"},
        {"-129", 1, true, "value must fit in 1 byte(s)"},
        {"1099511627776", 5, false, "value must fit in 5 byte(s)"},
        {"549755813888", 5, true, "value must fit in 5 byte(s)"},
        {"1", 0, false, "value must fit in 0 byte(s)"},
    };
    // Several rows sit just past a limit: 128 and -129 for one signed byte, 2^40 for five unsigned
    // bytes, and 2^39 for five signed bytes, whose maximum is 2^39 - 1.
    for (const auto &c : bad) {
        gk_obj_t exc = raised([&] {
            call_method(parse(c.value), GK_QSTR_to_bytes,
                        {GK_OBJ_NEW_SMALL_INT(c.length), q("big"), sign, gk_obj_new_bool(c.is_signed)}, 1);
        });
        EXPECT_TRUE(is_exception(exc, &gk_type_OverflowError, c.message)) << c.value << " " << c.length;
    }
    // The lowest value one signed byte holds is accepted, next to the rejected -129.
    EXPECT_EQ(bytes_hex(call_method(parse("-128"), GK_QSTR_to_bytes,
                                    {GK_OBJ_NEW_SMALL_INT(1), q("big"), sign, gk_const_true}, 1)),
              "80");

    const uint8_t ones[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(text_of(from_bytes(gk_obj_new_bytes(ones, 8), "big")), "18446744073709551615");
    const uint8_t mixed[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // Little-endian order reads these bytes as 0x0504030201; the big-endian check below takes only
    // the first three, 0x010203.
    EXPECT_EQ(text_of(from_bytes(gk_obj_new_bytes(mixed, 5), "little")), "21542142465");
    EXPECT_EQ(text_of(from_bytes(gk_obj_new_bytes(mixed, 3), "big")), "66051");
    EXPECT_TRUE(is_exception(raised([&] { from_bytes(gk_obj_new_bytes(mixed, 3), "middle"); }), &gk_type_ValueError,
                             "Invalid byteorder"));
}

// The length is that of the magnitude, without a sign bit: -2^30 needs 31 bits, 2^30 - 1 needs 30,
// and -2^100 needs 101.
TEST_F(IntTest, BitLength) {
    struct {
        const char *value;
        int bits;
    } cases[] = {{"0", 0}, {"1", 1}, {"-1073741824", 31}, {"1073741823", 30}, {"-1267650600228229401496703205376", 101}};
    for (const auto &c : cases) {
        EXPECT_EQ(call_method(parse(c.value), GK_QSTR_bit_length, {}), GK_OBJ_NEW_SMALL_INT(c.bits)) << c.value;
    }
}

} // namespace
