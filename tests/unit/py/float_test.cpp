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

struct format_case_t {
    uint32_t bits;
    char fmt; // 'r' for the shortest text
    int prec;
    const char *text;
};

const format_case_t format_cases[] = {
#include "float_cases.inc"
};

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
        char fmt = c.fmt == 'r' ? 'g' : c.fmt;
        std::string text = format(from_bits(c.bits), fmt, c.prec);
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
        const char *start = text.c_str() + (text[0] == '-');
        ASSERT_EQ(gk_parse_float_internal(start, strlen(start), &parsed), start + strlen(start)) << text;
        if (text[0] == '-') {
            parsed = -parsed;
        }
        EXPECT_EQ(gk_obj_new_float(parsed), gk_obj_new_float(value)) << text;
    }
}

TEST(FloatFormat, SpecialValuesAndLayout) {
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
