// Number texts: integers against CPython (run at test time as the oracle),
// floats against their exactly worked out nearest single-precision value,
// and the decimal/complex forms with their errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "py/objint.h"
#include "py/parsenum.h"
#include "tests/unit/py/frontend_fixture.h"

namespace {

class ParseNumTest : public FrontendTest {
protected:
    // "v:<value>" for a small int, "E:<type>" for an exception, "o" other.
    static std::string parse_int(const std::string &text, int base) {
        gk_obj_t result = GK_OBJ_NULL;
        gk_obj_t exc = raised([&] { result = gk_parse_num_integer(text.data(), text.size(), base, nullptr); });
        if (exc != GK_OBJ_NULL) {
            return std::string("E:") + gk_obj_get_type_str(exc);
        }
        if (gk_obj_is_small_int(result)) {
            return "v:" + std::to_string(GK_OBJ_SMALL_INT_VALUE(result));
        }
        return "o";
    }
    static std::string int_error(const std::string &text, int base) {
        gk_obj_t exc = raised([&] { (void)gk_parse_num_integer(text.data(), text.size(), base, nullptr); });
        if (exc == GK_OBJ_NULL) {
            return "";
        }
        string_sink_t sink;
        gk_printf(&sink.print, "%s: ", gk_obj_get_type_str(exc));
        gk_obj_print_helper(&sink.print, exc, PRINT_STR);
        return sink.text;
    }
};

TEST_F(ParseNumTest, IntegerRulesAndMessages) {
    struct {
        const char *text;
        int base;
        const char *result;
    } cases[] = {
        {"0x1F", 0, "v:31"}, {"0o17", 0, "v:15"}, {"0b101", 0, "v:5"}, {"1_000_000", 0, "v:1000000"},
        {"00", 0, "v:0"}, {"0x10", 16, "v:16"}, {" -7 ", 10, "v:-7"}, {"\t+12\n", 0, "v:12"},
        // "_" only between digits (or after a base prefix), one at a time.
        {"1_2", 10, "v:12"}, {"0x_f", 0, "v:15"}, {"0x_f", 16, "v:15"}, {"0_0", 0, "v:0"},
        {"1__2", 10, "E:ValueError"}, {"_1", 10, "E:ValueError"}, {"1_", 10, "E:ValueError"},
        {"0x__f", 0, "E:ValueError"}, {"0x_", 0, "E:ValueError"}, {"1_ ", 10, "E:ValueError"},
        {"1_000_000_000_000_000", 10, "o"}, {"1_000_000_000_000__0", 10, "E:ValueError"},
        // A prefix letter of another base is a digit or ends the scan.
        {"0b1", 16, "v:177"}, {"0x10", 10, "E:ValueError"}, {"0o7", 10, "E:ValueError"},
        {"zz", 36, "v:1295"}, {"ZZ", 36, "v:1295"}, {"1073741823", 10, "v:1073741823"},
        {"-1073741823", 10, "v:-1073741823"}, {"3fffffff", 16, "v:1073741823"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_int(c.text, c.base), c.result) << c.text << " base " << c.base;
    }
    EXPECT_EQ(int_error("012", 0), "ValueError: invalid syntax for integer with base 0");
    EXPECT_EQ(int_error("0b2", 0), "ValueError: invalid syntax for integer with base 2");
    EXPECT_EQ(int_error("0x", 0), "ValueError: invalid syntax for integer with base 16");
    EXPECT_EQ(int_error("", 10), "ValueError: invalid syntax for integer with base 10");
    EXPECT_EQ(int_error(" - 1", 10), "ValueError: invalid syntax for integer with base 10");
    EXPECT_EQ(int_error("1 2", 10), "ValueError: invalid syntax for integer with base 10");
    EXPECT_EQ(int_error("_", 8), "ValueError: invalid syntax for integer with base 8");
    EXPECT_EQ(int_error("12", 1), "ValueError: base must be 2-36");
    EXPECT_EQ(int_error("12", 37), "ValueError: base must be 2-36");
    EXPECT_EQ(int_error("12", -1), "ValueError: base must be 2-36");
}

// Beyond the small ints the digits go to the big-integer code.
TEST_F(ParseNumTest, LongIntegersLeaveTheSmallRange) {
    for (const char *text : {"1073741824", "-1073741825", "0x40000000", "99999999999999999999999"}) {
        std::string r = parse_int(text, 0);
        EXPECT_TRUE(r == "o" || r == "E:OverflowError") << text << " gave " << r;
    }
}

// Whether the digits of `text` (up to the first one invalid in its base) are
// enough to leave the small-int range, so that an error after them can
// come from the big-integer code first.
bool digits_reach_big_range(const std::string &text, int base) {
    size_t i = text.find_first_not_of(" +-");
    if (i == std::string::npos) {
        return false;
    }
    if (i + 1 < text.size() && text[i] == '0') {
        char c = (char)(text[i + 1] | 0x20);
        int prefix = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (prefix != 0 && (base == 0 || base == prefix)) {
            base = prefix;
            i += 2;
        } else if (base == 0) {
            return false; // leading zero: only zeros are digits
        }
    }
    if (base == 0) {
        base = 10;
    }
    size_t digits = 0;
    for (; i < text.size(); ++i) {
        char c = (char)(text[i] | 0x20);
        int d = isdigit((unsigned char)c) ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : text[i] == '_' ? -1 : 99;
        if (d == -1) {
            continue;
        }
        if (d >= base) {
            break;
        }
        digits += 1;
    }
    return std::pow((double)base, (double)digits) > (double)GK_SMALL_INT_MAX;
}

// Random texts in many bases, compared with int(text, base) of CPython.
TEST_F(ParseNumTest, IntegersAgreeWithCPython) {
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    const int bases[] = {0, 0, 0, 2, 3, 7, 8, 10, 10, 16, 16, 36};
    const char *alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<std::pair<std::string, int>> cases;
    for (int k = 0; k < 600; ++k) {
        int base = bases[pick(12)];
        int digit_base = base == 0 ? 10 : base;
        std::string t(pick(3) == 0 ? pick(3) : 0, ' ');
        if (pick(3) == 0) {
            t += "+-"[pick(2)];
        }
        if ((base == 0 || base == 2 || base == 8 || base == 16) && pick(2) == 0) {
            int p = base == 0 ? pick(3) : base == 2 ? 0 : base == 8 ? 1 : 2;
            t += "0";
            t += "bBoOxX"[2 * p + pick(2)];
            digit_base = p == 0 ? 2 : p == 1 ? 8 : 16;
            if (pick(4) == 0) {
                t += '_';
            }
        }
        int n = 1 + pick(pick(2) ? 6 : 12);
        for (int i = 0; i < n; ++i) {
            // Mostly valid digits, now and then one of a bigger base.
            int d = pick(10) == 0 ? pick(36) : pick(digit_base);
            char c = alphabet[d];
            if (c >= 'a' && pick(2) == 0) {
                c = (char)(c - 'a' + 'A');
            }
            t += c;
            if (i + 1 < n && pick(6) == 0) {
                t += '_';
            }
        }
        t += std::string(pick(3) == 0 ? 1 : 0, ' ');
        cases.emplace_back(t, base);
    }

    char path[] = "/tmp/gk_int_cases_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        for (const auto &c : cases) {
            out << c.second << '\t' << c.first << '\n';
        }
    }
    std::string cmd = std::string("python3 -c \"import sys\n"
                                  "for line in open(sys.argv[1]):\n"
                                  "    b, t = line.rstrip('\\\\n').split('\\\\t')\n"
                                  "    try: print(int(t, int(b)))\n"
                                  "    except ValueError: print('E')\n\" ") + path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> expected;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        std::string s(buf);
        expected.push_back(s.substr(0, s.size() - 1));
    }
    ASSERT_EQ(pclose(p), 0);
    unlink(path);
    ASSERT_EQ(expected.size(), cases.size());

    int compared_values = 0, compared_errors = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string &text = cases[i].first;
        std::string ours = parse_int(text, cases[i].second);
        if (expected[i] == "E") {
            // Until the big-integer code exists, a long run of digits before
            // the bad character stops at the big-integer entry point instead.
            bool may_overflow = digits_reach_big_range(text, cases[i].second);
            if (!(may_overflow && ours == "E:OverflowError")) {
                EXPECT_EQ(ours, "E:ValueError") << "'" << text << "' base " << cases[i].second;
            }
            compared_errors += 1;
            continue;
        }
        long long v = std::stoll(expected[i].size() > 18 ? "99999999999999999" : expected[i]);
        if (v >= GK_SMALL_INT_MIN && v <= GK_SMALL_INT_MAX) {
            EXPECT_EQ(ours, "v:" + expected[i]) << "'" << text << "' base " << cases[i].second;
            compared_values += 1;
        } else {
            EXPECT_TRUE(ours == "o" || ours == "E:OverflowError") << "'" << text << "' gave " << ours;
        }
    }
    // The generator must exercise both outcomes.
    EXPECT_GT(compared_values, 200);
    EXPECT_GT(compared_errors, 50);
}

// ---------------------------------------------------------------------------
// Floats: each text against the float nearest to its exact value, worked
// out with exact arithmetic by gen_float_texts.py.

struct float_text_t {
    const char *text;
    uint32_t bits;
};

const float_text_t float_texts[] = {
#include "float_texts.inc"
};

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(ParseNumTest, PinnedPowersOfFiveAreCorrectlyRounded) {
    // 2^-e * 10^e is 5^e rounded once (the power of two cancels exactly), for
    // every e where 5^e is neither 0 nor infinite, and beyond.
    for (int e = -70; e <= 60; ++e) {
        float p = (float)powl(5.0L, (long double)e);
        EXPECT_EQ(bits(gk_decimal_exp(ldexpf(1.0f, -e), e)), bits(p)) << "5^" << e;
    }
}

// Halfway points, subnormals, the overflow threshold, long digit strings
// and random decimals all round to the nearest float, ties to even. The
// float object keeps that float less its two lowest mantissa bits, which
// read back as a copy of bits 2 and 3.
TEST_F(ParseNumTest, FloatTextsRoundToTheNearestFloat) {
    for (const float_text_t &c : float_texts) {
        size_t len = strlen(c.text);
        gk_float_t got = -1.0f;
        const char *end = gk_parse_float_internal(c.text, len, &got);
        ASSERT_EQ(end, c.text + len) << c.text;
        EXPECT_EQ(bits(got), c.bits) << c.text;
        std::string negative = std::string(" -") + c.text;
        gk_obj_t o = GK_OBJ_NULL;
        raised([&] { o = gk_parse_num_decimal(negative.data(), negative.size(), false, false, nullptr); });
        uint32_t stored = (c.bits & ~3u) | ((c.bits >> 2) & 3u) | 0x80000000u;
        EXPECT_EQ(bits(gk_obj_float_get(o)), stored) << negative;
    }
}

TEST_F(ParseNumTest, FloatSpecialValues) {
    auto parse = [](const char *text, float *value) {
        gk_obj_t o = GK_OBJ_NULL;
        gk_obj_t exc = raised([&] { o = gk_parse_num_decimal(text, strlen(text), false, false, nullptr); });
        if (exc != GK_OBJ_NULL) {
            return std::string(gk_obj_get_type_str(exc));
        }
        *value = gk_obj_float_get(o);
        return std::string("ok");
    };
    float v;
    EXPECT_EQ(parse("inf", &v), "ok");
    EXPECT_EQ(bits(v), 0x7f800000u);
    EXPECT_EQ(parse(" -Infinity ", &v), "ok");
    EXPECT_EQ(bits(v), 0xff800000u);
    EXPECT_EQ(parse("nAn", &v), "ok");
    EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(parse("+1.5", &v), "ok");
    EXPECT_EQ(v, 1.5f);
    EXPECT_EQ(parse("-0", &v), "ok");
    EXPECT_EQ(bits(v), 0x80000000u);
    for (const char *bad : {"1e", "1e+", "", "  ", "infin", "-", "1.5x", "1j", "nanx", "1 2", ".", "e5", "-.e1",
                            "_", "1_", "_1", "1__0", "1_.5", "1._5", "1.5_", "1_e5", "1e_5", "1e5_", "1e "}) {
        EXPECT_EQ(parse(bad, &v), "ValueError") << "'" << bad << "'";
    }
    for (const char *good : {"1_0.2_5e1_0", "1.", ".5e-1", "0_0"}) {
        EXPECT_EQ(parse(good, &v), "ok") << "'" << good << "'";
    }
    gk_float_t f;
    EXPECT_EQ(gk_parse_float_internal("1e", 2, &f), nullptr);
    EXPECT_EQ(gk_parse_float_internal("2e-", 3, &f), nullptr);
    const char *s = "12.5x";
    EXPECT_EQ(gk_parse_float_internal(s, 5, &f), s + 4);
    EXPECT_EQ(f, 12.5f);
}

// Complex texts: the parts are checked here; building the complex object is
// the complex type's (NotImplementedError until it exists).
TEST_F(ParseNumTest, ComplexTexts) {
    auto outcome = [](const char *text, bool allow_imag, bool force_complex) {
        gk_obj_t o = GK_OBJ_NULL;
        gk_obj_t exc = raised([&] { o = gk_parse_num_decimal(text, strlen(text), allow_imag, force_complex, nullptr); });
        if (exc == GK_OBJ_NULL) {
            return std::string(gk_obj_get_type_str(o));
        }
        return "E:" + std::string(gk_obj_get_type_str(exc));
    };
    for (const char *good : {"1+2j", "j", "-J", "3j", "1.5-2.5e1j", " 2 ", "inf+nanj"}) {
        std::string r = outcome(good, true, true);
        EXPECT_TRUE(r == "complex" || r == "E:NotImplementedError") << good << " gave " << r;
    }
    for (const char *bad : {"1+2", "1j+2j", "1+2j+3j", "j1", "1+", "+j-", ""}) {
        EXPECT_EQ(outcome(bad, true, true), "E:ValueError") << bad;
    }
    // A source literal: imaginary allowed, a real part alone stays a float.
    EXPECT_EQ(outcome("2.5", true, false), "float");
    std::string r = outcome("3j", true, false);
    EXPECT_TRUE(r == "complex" || r == "E:NotImplementedError") << r;
    EXPECT_EQ(outcome("1+2j", true, false), "E:ValueError");
}

} // namespace
