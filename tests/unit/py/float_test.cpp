// Floats: formatting against texts worked out by CPython from the exact
// single-precision values, reading the texts back, and the special values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/parsenum.h"
#include "text_fixture.h"

namespace {

// Checks float formatting and parsing, single-precision arithmetic, 64-bit conversions and complex
// numbers against tables of expected results. The included tables store floats as raw bits, so no
// decimal literal is rounded on the way in; from_bits() and word() turn them into a float or a
// float object. The formatting tests call the C routines directly, while those in FloatOps go
// through the runtime's operators and check printed text, object words or the exception raised. A
// format_case_t row pairs one input with the exact text it must give.
struct format_case_t {
    uint32_t bits;
    char fmt; // 'r' for the shortest text
    int prec;
    const char *text;
};

const format_case_t format_cases[] = {
#include "float_cases.inc"
};

// The formatter is told size bytes while buf has 64, so size must not exceed 64. With the default
// 33, a text that runs up to 31 bytes too far still lands inside buf and fails the length check.
// The length excludes the terminator and so must stay below size. A sign of 0 asks for no mark on
// positive values.
std::string format(gk_float_t f, char fmt, int prec, char sign = 0, size_t size = 33) {
    char buf[64];
    int length = gk_format_float(f, buf, size, fmt, prec, sign);
    EXPECT_EQ(length, (int)strlen(buf));
    EXPECT_LT((size_t)length, size);
    return std::string(buf, (size_t)length);
}

gk_float_t from_bits(uint32_t bits) {
    return std::bit_cast<gk_float_t>(bits);
}

TEST(FloatFormat, AgreesWithCPython) {
    int failures = 0;
    for (const format_case_t &c : format_cases) {
        // Only the letter is replaced for shortest-text rows; the row's own precision goes through
        // unchanged.
        char fmt = c.fmt == 'r' ? 'g' : c.fmt;
        std::string text = format(from_bits(c.bits), fmt, c.prec);
        // The counter rises only on a mismatch, and details are printed for the first 20 so a
        // broad breakage doesn't flood the log. The check after the loop still shows the full
        // number.
        if (text != c.text && ++failures <= 20) {
            ADD_FAILURE() << std::hex << "0x" << c.bits << " " << c.fmt << c.prec << ": " << text
                          << " != " << c.text;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FloatFormat, ShortestTextReadsBack) {
    for (const format_case_t &c : format_cases) {
        if (c.fmt != 'r') {
            continue;
        }
        gk_float_t value = from_bits(c.bits);
        std::string text = format(value, 'g', GK_FLOAT_REPR_PREC);
        gk_float_t parsed;
        // The minus sign is skipped here and put back after parsing, so the parser sees an
        // unsigned number.
        const char *start = text.c_str() + (text[0] == '-');
        // The parser returns where it stopped, and this must be the end of the text: a partly read
        // number would otherwise pass unnoticed.
        ASSERT_EQ(gk_parse_float_internal(start, strlen(start), &parsed), start + strlen(start)) << text;
        if (text[0] == '-') {
            parsed = -parsed;
        }
        // Comparing object words instead of using == on the floats also tells -0.0 from 0.0, so a
        // lost sign shows up.
        EXPECT_EQ(gk_obj_new_float(parsed), gk_obj_new_float(value)) << text;
    }
}

TEST(FloatFormat, SpecialValuesAndLayout) {
    // Each row is one layout rule. A precision of -1 means the default of six, so 123456 prints in
    // full but 1234567 becomes 1.23457e+06. Rounding may carry into a new digit, as 9.999 with two
    // decimals gives 10.00, and the tie 0.5 with no decimals goes to the even digit 0. A NaN never
    // shows a minus, even when it is negated.
    struct {
        gk_float_t value;
        char fmt;
        int prec;
        char sign;
        const char *text;
    } cases[] = {
        {0.1f, 'g', GK_FLOAT_REPR_PREC, 0, "0.1"},
        {1e16f, 'g', GK_FLOAT_REPR_PREC, 0, "1e+16"},
        {1e15f, 'g', GK_FLOAT_REPR_PREC, 0, "1000000000000000"},
        {1e-5f, 'g', GK_FLOAT_REPR_PREC, 0, "1e-05"},
        {0.0001f, 'g', GK_FLOAT_REPR_PREC, 0, "0.0001"},
        {-0.0f, 'g', GK_FLOAT_REPR_PREC, 0, "-0"},
        {0.0f, 'e', -1, 0, "0.000000e+00"},
        {0.0f, 'f', 2, '+', "+0.00"},
        {INFINITY, 'g', -1, 0, "inf"},
        {-INFINITY, 'E', -1, 0, "-INF"},
        {INFINITY, 'F', 3, '+', "+INF"},
        {NAN, 'g', -1, 0, "nan"},
        {-NAN, 'G', -1, '+', "+NAN"},
        {1.5f, 'E', 2, 0, "1.50E+00"},
        {3.14159f, 'g', 3, 0, "3.14"},
        {3.14159f, 'f', 2, 0, "3.14"},
        {9.999f, 'f', 2, 0, "10.00"},
        {9.9999f, 'e', 2, ' ', " 1.00e+01"},
        {0.5f, 'f', 0, 0, "0"},
        {0.7f, 'f', 0, 0, "1"},
        {0.004f, 'f', 2, 0, "0.00"},
        {0.006f, 'f', 2, 0, "0.01"},
        {1e-40f, 'e', 1, 0, "1.0e-40"},
        {123456.0f, 'g', -1, 0, "123456"},
        {1234567.0f, 'g', -1, 0, "1.23457e+06"},
        {1e10f, 'f', 0, 0, "10000000000"},
        // Requested digits beyond those a float holds print as zeros.
        {0.1f, 'f', 12, 0, "0.100000000000"},
        // Too wide for the buffer: the general form.
        {1e30f, 'f', 2, 0, "1e+30"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.value, c.fmt, c.prec, c.sign), c.text) << c.value << " " << c.fmt << c.prec;
    }
}

// The checks are the ones inside format(), so the returned text is ignored. Negative values use up
// a character for the sign, and the list reaches from the largest float down to the smallest
// subnormal. A precision of 30 asks for more digits than the buffer is meant to hold.
TEST(FloatFormat, SmallestBufferHoldsEveryForm) {
    const gk_float_t values[] = {-3.4028235e38f, -1.17549435e-38f, -1.4e-45f, -123456789.0f, -0.000123f};
    for (gk_float_t value : values) {
        for (char fmt : {'e', 'f', 'g'}) {
            for (int prec : {-1, 0, 5, 12, 30, GK_FLOAT_REPR_PREC}) {
                format(value, fmt, prec, 0, GK_FORMAT_FLOAT_MIN_BUF);
            }
        }
    }
}

} // namespace

#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/runtime.h"

namespace {

// The operator is a character: f stands for floor division, and a letter the test doesn't list is
// run as modulo.
struct float_op_case_t {
    char op;
    uint32_t lhs, rhs, result; // words' float bits
};

const float_op_case_t float_op_cases[] = {
#include "float_ops.inc"
};

gk_obj_t word(uint32_t bits) {
    return gk_obj_new_float(std::bit_cast<gk_float_t>(bits));
}

std::string text_of(gk_obj_t o) {
    string_sink_t sink;
    gk_obj_print_helper(&sink.print, o, PRINT_REPR);
    return sink.text;
}

// Fixture for tests that run operators or catch exceptions; the tests that use only plain numbers
// are written with TEST and do without it.
class FloatOps : public TextHeapTest {};

TEST_F(FloatOps, ArithmeticAgreesWithSinglePrecisionModel) {
    int failures = 0;
    for (const float_op_case_t &c : float_op_cases) {
        // Modulo is the fallback of this chain, so a new operator in the table needs its own
        // branch or it would be run as modulo.
        gk_binary_op_t op = c.op == '+' ? GK_BINARY_OP_ADD
                            : c.op == '-' ? GK_BINARY_OP_SUBTRACT
                            : c.op == '*' ? GK_BINARY_OP_MULTIPLY
                            : c.op == '/' ? GK_BINARY_OP_TRUE_DIVIDE
                            : c.op == 'f' ? GK_BINARY_OP_FLOOR_DIVIDE
                                          : GK_BINARY_OP_MODULO;
        gk_obj_t result = gk_binary_op(op, word(c.lhs), word(c.rhs));
        // Results must match the expected object word exactly, with no tolerance, so a zero of the
        // wrong sign counts as a failure. Details are limited to the first 10.
        if (result != word(c.result) && ++failures <= 10) {
            ADD_FAILURE() << std::hex << c.lhs << " " << c.op << " " << c.rhs << " gave " << text_of(result)
                          << ", want " << text_of(word(c.result));
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(FloatOps, SignsOfFloorDivisionAndModulo) {
    // Floor division rounds towards minus infinity and the remainder takes the divisor's sign: -7
    // / 2 is -3.5, so the quotient is -4 and the remainder -7 + 8 = 1. A zero result keeps a sign
    // as well, so 0 modulo -2 prints as -0.0.
    struct {
        gk_float_t x, y;
        gk_binary_op_t op;
        const char *text;
    } cases[] = {
        {7.0f, 2.0f, GK_BINARY_OP_FLOOR_DIVIDE, "3.0"},   {-7.0f, 2.0f, GK_BINARY_OP_FLOOR_DIVIDE, "-4.0"},
        {-7.0f, 2.0f, GK_BINARY_OP_MODULO, "1.0"},        {7.0f, -2.0f, GK_BINARY_OP_MODULO, "-1.0"},
        {0.0f, -2.0f, GK_BINARY_OP_MODULO, "-0.0"},       {-7.0f, 2.0f, GK_BINARY_OP_DIVMOD, "(-4.0, 1.0)"},
        {1.0f, -3.0f, GK_BINARY_OP_FLOOR_DIVIDE, "-1.0"}, {0.0f, -3.0f, GK_BINARY_OP_FLOOR_DIVIDE, "-0.0"},
        {-8.0f, 2.0f, GK_BINARY_OP_POWER, "64.0"},        {-8.0f, -1.0f, GK_BINARY_OP_POWER, "-0.125"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(gk_binary_op(c.op, gk_obj_new_float(c.x), gk_obj_new_float(c.y))), c.text)
            << c.x << " " << c.y;
    }
    // Compared as objects, so the power must give the same single-precision value as sqrt and not
    // merely one close to it.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_POWER, gk_obj_new_float(2.0f), gk_obj_new_float(0.5f)),
              gk_obj_new_float(std::sqrt(2.0f)));
}

TEST_F(FloatOps, Errors) {
    // Zero divisors are covered as an integer, as -0.0 and as a complex zero, and zero to a
    // negative power counts as a division by zero. Floor division of a complex number fails by
    // type even though the divisor 1 is valid. The operands are objects, so the table is built
    // inside the test, once the fixture is set up.
    struct {
        gk_obj_t x, y;
        gk_binary_op_t op;
        const gk_obj_type_t *type;
        const char *message;
    } cases[] = {
        {gk_obj_new_float(1.0f), GK_OBJ_NEW_SMALL_INT(0), GK_BINARY_OP_TRUE_DIVIDE, &gk_type_ZeroDivisionError,
         "division by zero"},
        {gk_obj_new_float(1.0f), gk_obj_new_float(-0.0f), GK_BINARY_OP_MODULO, &gk_type_ZeroDivisionError,
         "division by zero"},
        {gk_obj_new_float(0.0f), GK_OBJ_NEW_SMALL_INT(-1), GK_BINARY_OP_POWER, &gk_type_ZeroDivisionError,
         "division by zero"},
        {gk_obj_new_complex(1.0f, 2.0f), GK_OBJ_NEW_SMALL_INT(1), GK_BINARY_OP_FLOOR_DIVIDE, &gk_type_TypeError,
         "can't truncate-divide a complex number"},
        {gk_obj_new_complex(1.0f, 2.0f), gk_obj_new_complex(0.0f, 0.0f), GK_BINARY_OP_TRUE_DIVIDE,
         &gk_type_ZeroDivisionError, "complex divide by zero"},
        {gk_obj_new_complex(0.0f, 0.0f), GK_OBJ_NEW_SMALL_INT(-1), GK_BINARY_OP_POWER, &gk_type_ZeroDivisionError,
         "0.0 to a complex power"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(is_exception(raised([&] { gk_binary_op(c.op, c.x, c.y); }), c.type, c.message)) << c.message;
    }
}

TEST(FloatWords, SixtyFourBitConversions) {
    // UINT64_MAX has 64 significant bits and a float holds 24, so it rounds up to 2 to the power
    // 64.
    EXPECT_EQ(uint64_to_float(UINT64_MAX), 18446744073709551616.0f);
    // A 24-bit significand across both words converts exactly either way.
    const gk_float_t wide = std::ldexp(gk_float_t(0x123457), 36);
    EXPECT_EQ(uint64_to_float(0x123457ull << 36), wide);
    EXPECT_EQ(float_to_uint64(wide), 0x123457ull << 36);
    // The literal itself rounds to 4294967296 as a float before the call, which is why the result
    // is above the number written.
    EXPECT_EQ(float_to_uint64(4294967295.5f), 4294967296ull);
    // The fraction is cut off, not rounded. The checks below cover input outside the range:
    // negative values give 0, too large ones the maximum, and NaN gives 0.
    EXPECT_EQ(float_to_uint64(12345.75f), 12345ull);
    EXPECT_EQ(float_to_uint64(-1.0f), 0ull);
    EXPECT_EQ(float_to_uint64(1e30f), UINT64_MAX);
    EXPECT_EQ(float_to_uint64(NAN), 0ull);
}

TEST_F(FloatOps, HashesOfEqualValuesAgree) {
    // 2.0 equals the integer 2, so both must hash alike or a dictionary would treat them as
    // different keys.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, gk_obj_new_float(2.0f)), GK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, gk_obj_new_float(-2.0f)), GK_OBJ_NEW_SMALL_INT(-2));
    // Complex parts convert with saturation, NaN as 0.
    gk_obj_t c = gk_obj_new_complex(INFINITY, NAN);
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, c), GK_OBJ_NEW_SMALL_INT(INT32_MAX));
    // The hash combines the two converted parts with exclusive or, so 3 and 5 give 6.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, gk_obj_new_complex(3.0f, 5.0f)), GK_OBJ_NEW_SMALL_INT(3 ^ 5));
}

TEST_F(FloatOps, ComplexArithmeticAndPrinting) {
    auto complex_of = [](gk_float_t r, gk_float_t i) { return gk_obj_new_complex(r, i); };
    gk_obj_t z = complex_of(1.0f, 2.0f);
    // A real part of zero, even -0.0, is left out of the text, while an imaginary part of zero is
    // printed when the real part isn't zero. Integers and floats mix with complex operands on
    // either side. Division works through the conjugate: (3+4j)/(1+2j) is (11-2j)/5, or 2.2-0.4j.
    struct {
        gk_obj_t value;
        const char *text;
    } cases[] = {
        {z, "(1+2j)"},
        {complex_of(0.0f, 2.0f), "2j"},
        {complex_of(-0.0f, 1.0f), "1j"},
        {complex_of(1.5f, -0.25f), "(1.5-0.25j)"},
        {gk_binary_op(GK_BINARY_OP_MULTIPLY, z, z), "(-3+4j)"},
        {gk_binary_op(GK_BINARY_OP_ADD, GK_OBJ_NEW_SMALL_INT(1), z), "(2+2j)"},
        {gk_binary_op(GK_BINARY_OP_SUBTRACT, gk_obj_new_float(0.5f), z), "(-0.5-2j)"},
        {gk_binary_op(GK_BINARY_OP_TRUE_DIVIDE, z, complex_of(0.0f, 2.0f)), "(1-0.5j)"},
        {gk_binary_op(GK_BINARY_OP_TRUE_DIVIDE, z, GK_OBJ_NEW_SMALL_INT(2)), "(0.5+1j)"},
        {gk_binary_op(GK_BINARY_OP_TRUE_DIVIDE, complex_of(3.0f, 4.0f), complex_of(1.0f, 2.0f)), "(2.2-0.4j)"},
        {gk_binary_op(GK_BINARY_OP_POWER, complex_of(0.0f, 0.0f), GK_OBJ_NEW_SMALL_INT(0)), "(1+0j)"},
        {gk_binary_op(GK_BINARY_OP_POWER, complex_of(0.0f, 0.0f), GK_OBJ_NEW_SMALL_INT(2)), "0j"},
        // The angle 2 * atan2(1, 0) in single precision lies just past pi.
        {gk_binary_op(GK_BINARY_OP_POWER, complex_of(0.0f, 1.0f), GK_OBJ_NEW_SMALL_INT(2)), "(-1-8.742278e-08j)"},
        {gk_unary_op(GK_UNARY_OP_NEGATIVE, z), "(-1-2j)"},
        {gk_unary_op(GK_UNARY_OP_ABS, complex_of(3.0f, 4.0f)), "5.0"},
        {gk_binary_op(GK_BINARY_OP_EQUAL, complex_of(2.0f, 0.0f), GK_OBJ_NEW_SMALL_INT(2)), "True"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(c.value), c.text);
    }
    // A negative base with a fractional exponent: the principal complex root.
    gk_obj_t root = gk_binary_op(GK_BINARY_OP_POWER, gk_obj_new_float(-8.0f), gk_obj_new_float(1.0f / 3.0f));
    // Fatal on purpose: the parts can only be read if the power really produced a complex object.
    ASSERT_TRUE(gk_obj_is_exact_type(root, &gk_type_complex));
    gk_float_t real, imag;
    gk_obj_complex_get(root, &real, &imag);
    // A small tolerance is allowed because the parts come from rounded single-precision steps.
    EXPECT_NEAR(real, 1.0f, 1e-6f);
    EXPECT_NEAR(imag, 1.7320508f, 1e-6f);
    // complex(1, 2j) is 1 + 2j*j = -1+0j.
    gk_obj_t args[2] = {GK_OBJ_NEW_SMALL_INT(1), complex_of(0.0f, 2.0f)};
    // The two numbers after the type are the counts of positional and keyword arguments, and must
    // match what args holds.
    EXPECT_EQ(text_of(gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_complex), 2, 0, args)), "(-1+0j)");
    EXPECT_EQ(text_of(gk_load_attr(z, GK_QSTR_imag)), "2.0");
}

} // namespace
