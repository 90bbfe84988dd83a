// The formatted printer: every gk_printf conversion with its flags, width and
// precision, padded fields with grouping, and the integer field printer.
#include "py/print.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "py/obj.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/py/text_fixture.h"

// As a weak reference this resolves to null when no object file defines the function, so the tests
// still link and FloatConversions can check for it.
int gk_format_float(gk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) __attribute__((weak));

namespace {

using PrintTest = TextHeapTest;

// The text gk_vprintf sends, checking that its count matches.
std::string format(const char *fmt, ...) {
    // The sink collects the text sent through its print member. A wrong count is reported with the
    // format string but does not stop the caller, which still gets the text to compare.
    string_sink_t sink;
    va_list args;
    va_start(args, fmt);
    int sent = gk_vprintf(&sink.print, fmt, args);
    va_end(args);
    EXPECT_EQ(size_t(sent), sink.text.size()) << fmt;
    return sink.text;
}

TEST_F(PrintTest, Conversions) {
    int answer = 42;
    // All the formatting happens while this table is initialised; the loop below just compares.
    // Some results differ from the C library: %b prints a truth value, and a negative precision
    // cuts the string to nothing instead of being ignored. A width counts the sign, so -42 under
    // %05d gets two zeros after the minus: -0042. A lone % at the end is dropped.
    struct {
        std::string got;
        const char *expected;
    } cases[] = {
        {format("plain text"), "plain text"},
        {format(""), ""},
        {format("100%%"), "100%"},
        {format("%5s|%-5s|", "ab", "ab"), "   ab|ab   |"},
        {format("%.3s|%.0s|%.9s", "abcdef", "abc", "abc"), "abc||abc"},
        {format("%.*s|%.*s", 2, "abcdef", -4, "abc"), "ab|"},  // a negative precision is 0
        {format("%s|%6s", static_cast<const char *>(nullptr), static_cast<const char *>(nullptr)), "(null)|(null)"},
        {format("%d|%d|%d", 0, -42, 2147483647), "0|-42|2147483647"},
        {format("%d", static_cast<int>(0x80000000u)), "-2147483648"},
        {format("%05d|%5d|%-5d|%+d|% d|%+d", -42, -42, -42, 42, 42, -42), "-0042|  -42|-42  |+42| 42|-42"},
        {format("%+05d|% 05d", 42, 42), "+0042| 0042"},
        {format("%u|%u", 0u, 4294967295u), "0|4294967295"},
        {format("%x|%X|%08x|%-4x|", 255u, 255u, 0xbeefu, 10u), "ff|FF|0000beef|a   |"},
        {format("%lu|%ld|%lx", 7ul, -7l, 0xabcul), "7|-7|abc"},
        {format("%c%c%3c|%-3c|", 'o', 'k', 'x', 'y'), "ok  x|y  |"},
        {format("%b|%b|%6b|%-6b|", 0, 5, 1, 0), "false|true|  true|false |"},
        {format("%q|%.3q|%10q|%-4q|", qstr(GK_QSTR_print), qstr(GK_QSTR_print), qstr(GK_QSTR__lt_module_gt_),
                qstr(GK_QSTR_), qstr(GK_QSTR_)),
         "print|pri|  <module>|    |"},
        {format("%S|%.4S|%15S", GK_ERROR_TEXT("name too long"), GK_ERROR_TEXT("name too long"),
                GK_ERROR_TEXT("name too long")),
         "name too long|name|  name too long"},
        {format("%p|%P", reinterpret_cast<void *>(0xabcdu), reinterpret_cast<void *>(0xabcdu)), "0xabcd|0xABCD"},
        {format("a%db%sc", answer, "-"), "a42b-c"},
        {format("trailing %"), "trailing "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST_F(PrintTest, PaddedFieldAlignmentAndFill) {
    // The separator character itself travels in the flags, shifted up to PF_FLAG_SEP_POS. It also
    // decides the group size: the cases expect three digits between commas and four between
    // underscores.
    constexpr unsigned COMMA = unsigned(',') << PF_FLAG_SEP_POS;
    constexpr unsigned UNDERSCORE = unsigned('_') << PF_FLAG_SEP_POS;
    // Without an adjust flag the text goes to the right, and a fill of 0 means spaces. Centring
    // puts the odd space on the right: "ab" in 5 leaves three, one before and two after. With
    // grouping, "1,234" in 8 would begin with a comma, so one more zero is added and the field
    // becomes 9 wide. Likewise "1_2345" in 10 comes out 11 wide.
    struct {
        const char *text;
        unsigned flags;
        char fill;
        int width;
        const char *expected;
    } cases[] = {
        {"ab", 0, ' ', 5, "   ab"},
        {"ab", 0, 0, 5, "   ab"},
        {"ab", PF_FLAG_LEFT_ADJUST, ' ', 5, "ab   "},
        {"ab", PF_FLAG_CENTER_ADJUST, ' ', 5, " ab  "},
        {"ab", PF_FLAG_CENTER_ADJUST, '*', 6, "**ab**"},
        {"abcdef", 0, ' ', 3, "abcdef"},
        {"", 0, '-', 3, "---"},
        // Zero fill with grouping continues the groups through the padding.
        {"1,234", COMMA, '0', 7, "001,234"},
        {"1,234", COMMA, '0', 8, "0,001,234"},
        {"1,234", COMMA, '0', 9, "0,001,234"},
        {"1,234", COMMA, '0', 13, "0,000,001,234"},
        {"1,234", COMMA, '0', 5, "1,234"},
        {"1_2345", UNDERSCORE, '0', 8, "001_2345"},
        {"1_2345", UNDERSCORE, '0', 10, "0_0001_2345"},
        {"1,234", COMMA, ' ', 7, "  1,234"},
    };
    for (const auto &c : cases) {
        string_sink_t sink;
        // The returned count is what was really sent, which may exceed the width, as with "abcdef"
        // in a field of 3.
        int sent = gk_print_strn(&sink.print, c.text, strlen(c.text), c.flags, c.fill, c.width);
        EXPECT_EQ(sink.text, c.expected) << c.text << " width " << c.width;
        EXPECT_EQ(size_t(sent), sink.text.size());
    }
    // Padding longer than one run of the constant strings.
    for (char fill : {' ', '0', '#'}) {
        string_sink_t sink;
        // One character in a field of 40 needs 39 fills. Space and zero are tried beside '#', so
        // both the common fills and an arbitrary one have to repeat past a single run.
        EXPECT_EQ(gk_print_strn(&sink.print, "7", 1, 0, fill, 40), 40);
        EXPECT_EQ(sink.text, std::string(39, fill) + "7");
    }
    string_sink_t sink;
    // The same sink takes both calls, so the final text also shows that the empty string added
    // nothing.
    EXPECT_EQ(gk_print_str(&sink.print, "abc"), 3);
    EXPECT_EQ(gk_print_str(&sink.print, ""), 0);
    EXPECT_EQ(sink.text, "abc");
}

TEST_F(PrintTest, IntegerFields) {
    constexpr unsigned COMMA = unsigned(',') << PF_FLAG_SEP_POS;
    constexpr unsigned UNDERSCORE = unsigned('_') << PF_FLAG_SEP_POS;
    // Zero fill goes before the sign unless PF_FLAG_PAD_AFTER_SIGN is set: -42 in 6 gives 000-42
    // without it, while 42 with a forced sign gives +00042 with it. The prefix stays ahead of the
    // zeros too, so -255 in 8 is "-0x" plus three zeros plus "ff". An upper-case base_char raises
    // both the digits and the X. With space fill, the precision counts digits alone, so -42 with
    // precision 5 has five digits besides its sign; with zero fill, the sign takes one of the
    // places, giving -007 for 4.
    struct {
        gk_int_t value;
        unsigned base;
        char base_char;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *expected;
    } cases[] = {
        {0, 10, 'a', 0, ' ', 0, 0, "0"},
        // Plain decimal: the small-int edges, widths, other fills, no precision.
        {-1073741824, 10, 'a', 0, ' ', 0, 0, "-1073741824"},
        {1073741823, 10, 'a', 0, ' ', 0, -1, "1073741823"},
        {-42, 10, 'a', 0, ' ', 6, 0, "   -42"},
        {-42, 10, 'a', 0, '*', 6, 1, "***-42"},
        {-42, 10, 'a', 0, 0, 3, -1, "-42"},
        {-42, 10, 'a', 0, '0', 6, 0, "000-42"},
        {-1234567, 10, 'a', COMMA, ' ', 0, 0, "-1,234,567"},
        {255, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "0xff"},
        {255, 16, 'A', PF_FLAG_SHOW_PREFIX, ' ', 8, 0, "    0XFF"},
        {-255, 16, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_PAD_AFTER_SIGN, '0', 8, 0, "-0x000ff"},
        {5, 2, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "0b101"},
        {8, 8, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "010"},
        {8, 8, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0, "0o10"},
        {42, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 6, 0, "   +42"},
        {42, 10, 'a', PF_FLAG_SPACE_SIGN | PF_FLAG_LEFT_ADJUST, ' ', 6, 0, " 42   "},
        {42, 10, 'a', PF_FLAG_SHOW_SIGN | PF_FLAG_PAD_AFTER_SIGN, '0', 6, 0, "+00042"},
        {1234, 10, 'a', COMMA | PF_FLAG_PAD_AFTER_SIGN, '0', 9, 0, "0,001,234"},
        {0x12345, 16, 'a', UNDERSCORE, ' ', 0, 0, "1_2345"},
        {0xffff, 2, 'a', UNDERSCORE, ' ', 0, 0, "1111_1111_1111_1111"},
        // A precision is a minimum digit count; the width pads around it.
        {42, 10, 'a', 0, ' ', 8, 5, "   00042"},
        {-42, 10, 'a', 0, ' ', 8, 5, "  -00042"},
        {42, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 8, 5, "00042   "},
        {42, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 9, 4, "   0x002a"},
        {123456, 10, 'a', 0, ' ', 0, 3, "123456"},
        // With zero fill the precision becomes the width.
        {7, 10, 'a', 0, '0', 2, 4, "0007"},
        {-7, 10, 'a', PF_FLAG_PAD_AFTER_SIGN, '0', 0, 4, "-007"},
    };
    for (const auto &c : cases) {
        string_sink_t sink;
        // The value is wrapped as a small int, so a new case has to stay between -1073741824 and
        // 1073741823, the edges used in the table.
        int sent = gk_print_gk_int(&sink.print, gk_obj_new_small_int(c.value), c.base, c.base_char, c.flags, c.fill,
                                   c.width, c.prec);
        EXPECT_EQ(sink.text, c.expected) << c.value << " base " << c.base;
        EXPECT_EQ(size_t(sent), sink.text.size());
    }
    // Bools print as integers.
    string_sink_t sink;
    // True is an object of its own and not a small int, so this takes a different kind of argument
    // from the table above.
    gk_print_gk_int(&sink.print, gk_const_true, 10, 'a', 0, ' ', 0, 0);
    EXPECT_EQ(sink.text, "1");
}

TEST_F(PrintTest, FloatConversions) {
    // This has to come before the tables, because initialising the first one already formats
    // floats.
    if (gk_format_float == nullptr) {
        GTEST_SKIP() << "no float formatter in this build yet";
    }
    // Zero padding follows the sign and the width covers the whole field: -1.5 under %08.3f is the
    // minus, two zeros and 1.500, eight characters in all.
    struct {
        std::string got;
        const char *expected;
    } cases[] = {
        {format("%f|%.2f|%e|%g", 1.5, 2.25, 1000.0, 0.5), "1.500000|2.25|1.000000e+03|0.5"},
        {format("%08.3f|%-8.3f|%+.1f", -1.5, 1.5, 1.0), "-001.500|1.500   |+1.0"},
        {format("%G|%E", 1e10, 1.0), "1E+10|1.000000E+00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
    // PF_FLAG_ALWAYS_DECIMAL adds ".0" to a result that would look like an integer, so 2 becomes
    // 2.0, but an exponent already marks a float and 1e+10 is left alone. PF_FLAG_ADD_PERCENT
    // appends the sign without scaling: 0.5 prints as 0.5%, so a caller wanting 50% multiplies
    // first.
    struct {
        float value;
        char fmt;
        unsigned flags;
        int prec;
        const char *expected;
    } fields[] = {
        {2.0f, 'g', PF_FLAG_ALWAYS_DECIMAL, -1, "2.0"},
        {1e10f, 'g', PF_FLAG_ALWAYS_DECIMAL, -1, "1e+10"},
        {1e10f, 'G', PF_FLAG_ALWAYS_DECIMAL, -1, "1E+10"},
        {0.5f, 'f', PF_FLAG_ADD_PERCENT, 1, "0.5%"},
    };
    for (const auto &f : fields) {
        string_sink_t sink;
        gk_print_float(&sink.print, f.value, f.fmt, f.flags, ' ', 0, f.prec);
        EXPECT_EQ(sink.text, f.expected);
    }
}

}  // namespace
