// Compressed messages: every message of the build decodes to its text, and
// the decoder's rules (code lengths, words, escapes, empty and longest
// records) hold on small hand-made tables.
#include "supervisor/shared/translate/translate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/print.h"
#include "tests/unit/py/text_fixture.h"

namespace {

using TranslateTest = TextHeapTest;

const gk_rom_error_text_t record_at(uint32_t offset) { return &gk_compressed_messages[offset]; }

// Message pointers are constant expressions, for read-only tables.
constexpr gk_rom_error_text_t NAME_TOO_LONG = GK_ERROR_TEXT("name too long");

TEST_F(TranslateTest, EveryMessageDecodesToItsText) {
    size_t text_bytes = 0;
    for (size_t i = 0; i < gk_messages::count; i++) {
        const auto &entry = gk_messages::table[i];
        gk_rom_error_text_t message = record_at(entry.offset);
        ASSERT_EQ(decompress_length(message), strlen(entry.text) + 1) << entry.text;
        char buffer[256];
        memset(buffer, 0x55, sizeof(buffer));
        EXPECT_STREQ(decompress(message, buffer), entry.text);
        text_bytes += strlen(entry.text);
    }
    EXPECT_GT(gk_messages::count, 0u);
    // The same through the macro and %S.
    string_sink_t sink;
    gk_printf(&sink.print, "[%S]", NAME_TOO_LONG);
    EXPECT_EQ(sink.text, "[name too long]");
}

TEST_F(TranslateTest, CompressedFormatTakesArguments) {
    // Any message of the build that is a format with one %q and nothing else.
    const char *chosen = nullptr;
    uint32_t offset = 0;
    for (size_t i = 0; i < gk_messages::count && chosen == nullptr; i++) {
        const char *text = gk_messages::table[i].text;
        const char *q = strstr(text, "%q");
        if (q != nullptr && strchr(text, '%') == q && strchr(q + 1, '%') == nullptr) {
            chosen = text;
            offset = gk_messages::table[i].offset;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no message with a single %q in this build";
    }
    string_sink_t expected, got;
    gk_printf(&expected.print, chosen, qstr(GK_QSTR_print));
    int sent = gk_cprintf(&got.print, record_at(offset), qstr(GK_QSTR_print));
    EXPECT_EQ(got.text, expected.text);
    EXPECT_EQ(size_t(sent), got.text.size());
    EXPECT_NE(got.text.find("print"), std::string::npos);
}

// Hand-made tables. Canonical codes: 'x' = 0, escape = 10, word "ab" = 110,
// word "hello" = 1110, U+00E9 = 1111.
const uint8_t FIXTURE_LENGTHS[13] = {1, 1, 1, 2};
const uint8_t FIXTURE_VALUES[] = {'x', 1, 128, 129, 0xe9};
const uint8_t FIXTURE_WLENCOUNT[10] = {1, 0, 0, 1};
const uint8_t FIXTURE_WORDS[] = {'a', 'b', 'h', 'e', 'l', 'l', 'o'};
const gk_compressed_tables_t FIXTURE = {FIXTURE_LENGTHS, FIXTURE_VALUES, FIXTURE_WLENCOUNT, FIXTURE_WORDS, 5, 2};

std::string decode(const uint8_t *record) {
    char buffer[256];
    const auto *message = reinterpret_cast<gk_rom_error_text_t>(record);
    return decompress_with(&FIXTURE, message, buffer);
}

TEST_F(TranslateTest, DecoderRules) {
    // bits: x 0, hello 1110, ab 110
    const uint8_t words[] = {8, 0x76};
    EXPECT_EQ(decode(words), "xhelloab");
    // x, escape + qstr 123 in 11 bits, ab: the name lands mid-message
    const uint8_t escape[] = {8, 0x41, 0xef, 0x00};
    EXPECT_EQ(decode(escape), "xprintab");
    // a code point above 0x7f comes out UTF-8 encoded and counts 2 bytes
    const uint8_t accent[] = {3, 0xf0};
    EXPECT_EQ(decode(accent), "\xc3\xa9x");
    // decoding stops at the length, ignoring the padding bits
    const uint8_t prefix[] = {1, 0x00};
    EXPECT_EQ(decode(prefix), "x");
}

TEST(TranslateWithoutInterpreter, EscapesNameBuiltInQstrs) {
    // The supervisor prints messages before any interpreter has started.
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    const uint8_t escape[] = {8, 0x41, 0xef, 0x00};
    EXPECT_EQ(decode(escape), "xprintab");
    EXPECT_EQ(qstr_find_strn("print", 5), size_t(GK_QSTR_print));
    EXPECT_STREQ(qstr_str(GK_QSTR__lt_stdin_gt_), "<stdin>");
}

TEST_F(TranslateTest, EmptyAndLongestRecords) {
    // The empty message is its length byte alone: nothing after it is read
    // (under the address sanitizer a read past the array would be reported).
    static const uint8_t empty[1] = {0};
    EXPECT_EQ(decode(empty), "");
    EXPECT_EQ(decompress_length(reinterpret_cast<gk_rom_error_text_t>(empty)), 1u);

    // 255 bytes: 255 one-bit codes.
    uint8_t longest[1 + 32] = {255};
    const auto *message = reinterpret_cast<gk_rom_error_text_t>(longest);
    ASSERT_EQ(decompress_length(message), 256u);
    char buffer[256];
    memset(buffer, 0x55, sizeof(buffer));
    decompress_with(&FIXTURE, message, buffer);
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
}

}  // namespace
