// The string builder: growth sizes, fixed buffers that refuse to overflow,
// UTF-8 encoding and the insert and cut operations.
#include "py/vstr.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/py/text_fixture.h"

namespace {

using VstrTest = TextHeapTest;

// Copies by length rather than up to a zero byte, because the buffer is not terminated until
// vstr_null_terminated_str is called. The copy also stays valid when the builder later moves its
// buffer.
std::string content(const vstr_t &v) { return std::string(v.buf, v.len); }

TEST_F(VstrTest, GrowthKeepsSlack) {
    // alloc after appending `add` bytes to a builder of `start` bytes
    struct {
        size_t start;
        size_t add;
        // Growth rounds up from the length needed, here equal to add because the builder starts
        // empty. For 16 and 100: 100 + 16 = 116, masked to 112, plus 8 gives 120.
        size_t alloc;
    } cases[] = {
        {0, 1, 1},   // an alloc of 0 is taken as 1, and one byte fits
        {1, 2, 24},  // ((2 + 16) & ~7) + 8
        {8, 8, 8},   // fits exactly
        {8, 9, 32},  // ((9 + 16) & ~7) + 8
        {16, 100, 120},
    };
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, c.start);
        std::string text(c.add, 'x');
        vstr_add_strn(&v, text.data(), text.size());
        EXPECT_EQ(v.alloc, c.alloc) << c.start << " + " << c.add;
        EXPECT_EQ(content(v), text);
        vstr_clear(&v);
        EXPECT_EQ(v.buf, nullptr);
    }
}

TEST_F(VstrTest, ExactGrowthForExtendAndTerminator) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    // The four characters fill the buffer, so the terminator forces growth by exactly one byte,
    // from 4 to 5, with no slack. It is not counted in len.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_EQ(v.len, 4u);
    // The 10 bytes are added to alloc, not to len: 5 + 10 = 15. The returned pointer is the end of
    // the text, and len stays 4, so a caller that writes there must advance it.
    char *more = vstr_extend(&v, 10);
    EXPECT_EQ(v.alloc, 15u);
    EXPECT_EQ(more, v.buf + 4);
    EXPECT_EQ(v.len, 4u);

    vstr_t sized;
    vstr_init_len(&sized, 7);
    EXPECT_EQ(sized.len, 7u);
    // One byte beyond the requested length is reserved, the room a terminator needs.
    EXPECT_EQ(sized.alloc, 8u);
    vstr_t *heap = vstr_new(0);
    vstr_add_char(heap, 'z');
    EXPECT_EQ(content(*heap), "z");
    vstr_free(heap);
    vstr_free(nullptr);
}

TEST_F(VstrTest, FixedBufferOverflowRaisesAndKeepsContent) {
    char storage[8];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(storage), storage);
    // Seven of the eight bytes are used. One byte is free, yet extending by 1 still fails because
    // it asks for more than alloc; the last two cases fill the free byte first and then need a
    // ninth.
    vstr_add_str(&v, "1234567");
    // Each of these needs room that is not there.
    void (*const overflows[])(vstr_t *) = {
        [](vstr_t *f) { vstr_add_str(f, "89"); },
        [](vstr_t *f) { vstr_add_char(f, 0x20ac); },
        [](vstr_t *f) { vstr_add_len(f, 2); },
        [](vstr_t *f) { vstr_extend(f, 1); },
        [](vstr_t *f) { vstr_add_byte(f, '8'), vstr_ins_byte(f, 0, '0'); },
        [](vstr_t *f) { vstr_add_byte(f, '8'), vstr_null_terminated_str(f); },
    };
    for (auto overflow : overflows) {
        // The last two cases leave an eighth character behind when they raise, so the length is
        // put back before each run.
        v.len = 7;
        gk_obj_t exc = raised([&] { overflow(&v); });
        EXPECT_TRUE(is_exception(exc, &gk_type_RuntimeError, ""));
        EXPECT_EQ(v.buf, storage);
        EXPECT_EQ(v.alloc, 8u);
        // Only seven bytes are compared, since the eighth may now hold the '8' of a case that
        // filled it.
        EXPECT_EQ(std::string(storage, 7), "1234567");
    }
    // A fixed buffer is not freed.
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(VstrTest, HugeSizesReportMemoryExhaustion) {
    vstr_t v;
    EXPECT_TRUE(is_exception(raised([&] { vstr_init_len(&v, SIZE_MAX); }), &gk_type_MemoryError, nullptr));
    vstr_init(&v, 4);
    vstr_add_str(&v, "ab");
    // The sum 2 + (SIZE_MAX - 1) wraps to 0, which would look as if it fitted. It must raise and
    // leave the text alone.
    EXPECT_TRUE(is_exception(raised([&] { vstr_add_len(&v, SIZE_MAX - 1); }), &gk_type_MemoryError, nullptr));
    EXPECT_EQ(content(v), "ab");
}

TEST_F(VstrTest, AddCharEncodesUtf8) {
    struct {
        uint32_t code_point;
        const char *bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20ac, "\xe2\x82\xac"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto &c : cases) {
        vstr_t v;
        // One byte of room makes the longer encodings grow the buffer as they are added.
        vstr_init(&v, 1);
        vstr_add_char(&v, c.code_point);
        EXPECT_EQ(content(v), c.bytes) << std::hex << c.code_point;
    }
}

TEST_F(VstrTest, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "bd");
    vstr_ins_byte(&v, 0, 'a');
    // 0x163 keeps 0x63, which is 'c', so "abd" becomes "abcd".
    vstr_ins_char(&v, 2, 0x163);  // only the low byte is stored
    vstr_ins_byte(&v, 100, 'e');  // clamped to the end
    EXPECT_EQ(content(v), "abcde");

    struct {
        size_t pos;
        size_t n;
        const char *left;
    } cuts[] = {
        {1, 2, "ade"},
        {5, 1, "abcde"},  // at the end: nothing
        {9, 1, "abcde"},
        {3, 2, "abc"},  // reaches the end: truncates
        {3, 9, "abc"},
        {0, 0, "abcde"},
    };
    for (const auto &c : cuts) {
        vstr_reset(&v);
        vstr_add_str(&v, "abcde");
        vstr_cut_out_bytes(&v, c.pos, c.n);
        EXPECT_EQ(content(v), c.left) << c.pos << "," << c.n;
    }
    // Works on what the last table row left, the uncut "abcde", so that row has to stay last.
    vstr_cut_tail_bytes(&v, 2);
    EXPECT_EQ(content(v), "abc");
    // Cutting more than the three bytes left empties the builder instead of wrapping the length.
    vstr_cut_tail_bytes(&v, 10);
    EXPECT_EQ(v.len, 0u);
}

TEST_F(VstrTest, PrintSinkAppends) {
    vstr_t v;
    gk_print_t print;
    // Ties the printer to the builder, so text printed through either one lands in the same buffer
    // in call order.
    vstr_init_print(&v, 2, &print);
    gk_printf(&print, "%s=%d", "x", 42);
    vstr_printf(&v, ";%q", qstr(GK_QSTR_print));
    EXPECT_EQ(content(v), "x=42;print");
}

TEST_F(VstrTest, PrintSinkGrowsGeometrically) {
    // Printing a long text a few bytes at a time reallocates a number of
    // times that grows with the log of its length, not with the length.
    vstr_t v;
    gk_print_t print;
    vstr_init_print(&v, 8, &print);
    std::string expected;
    size_t growths = 0;
    for (int i = 0; i < 5000; ++i) {
        size_t before = v.alloc;
        print.print_strn(print.data, "abc", 3);
        expected += "abc";
        growths += v.alloc != before;
    }
    EXPECT_EQ(content(v), expected);
    EXPECT_LE(growths, 30u);
    EXPECT_LE(v.alloc, 2 * v.len);
    // A buffer that cannot grow still refuses what does not fit.
    char storage[4];
    vstr_t fixed;
    vstr_init_fixed_buf(&fixed, sizeof(storage), storage);
    EXPECT_TRUE(is_exception(raised([&] { vstr_add_strn_amortised(&fixed, "12345", 5); }), &gk_type_RuntimeError, ""));
    EXPECT_EQ(fixed.len, 0u);
}

}  // namespace
