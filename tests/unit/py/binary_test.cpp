// The record side of the type-code helpers, which Python reaches only
// through struct: sizes and alignment per layout, the cursor's alignment
// relative to the record start, byte order, sign extension, range errors,
// and half precision over every 16-bit pattern.
#include <cmath>
#include <cstring>

#include "py/binary.h"
#include "py/objint.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

class BinaryTest : public CoreTest {};

TEST_F(BinaryTest, SizesAndAlignmentFollowTheLayout) {
    struct row {
        char code;
        size_t size;
    };
    // Sizes belong to the code and not to the host's C types: 'l' is 4 bytes even where long has
    // 8.
    const row rows[] = {{'b', 1}, {'B', 1}, {'x', 1}, {'h', 2}, {'H', 2}, {'e', 2}, {'i', 4}, {'I', 4},
                        {'l', 4}, {'L', 4}, {'f', 4}, {'q', 8}, {'Q', 8}, {'d', 8}};
    for (const row &r : rows) {
        size_t align = 0;
        EXPECT_EQ(gk_binary_get_size('@', r.code, &align), r.size) << r.code;
        // Native layout aligns a value to its own size; the explicit orders below keep the size
        // but drop the alignment to 1.
        EXPECT_EQ(align, r.size) << r.code;
        for (char layout : {'<', '>', '!'}) {
            EXPECT_EQ(gk_binary_get_size(layout, r.code, &align), r.size) << r.code;
            EXPECT_EQ(align, 1u) << r.code;
        }
    }
    for (char bad : {'s', 'c', 'u', 'n', '?'}) {
        EXPECT_EQ(raise_text([&] { gk_binary_get_size('@', bad, nullptr); }), "ValueError: bad typecode");
    }
    // '=' is not a layout of this system.
    EXPECT_EQ(raise_text([] { gk_binary_get_size('=', 'h', nullptr); }), "ValueError: bad typecode");
}

TEST_F(BinaryTest, RecordsAlignRelativeToTheirStartAndKeepByteOrder) {
    // A record starting at an odd address: native layout pads 'b' 'h' 'i'
    // to offsets 0, 2, 4 of the record, explicit orders pack them.
    alignas(8) uint8_t storage[24] = {};
    // The odd base tells the two ways of aligning apart. Aligned by absolute address, 'h' would
    // land at offset 1 and 'i' at 3, ending the record at 7 instead of 8.
    uint8_t *base = storage + 1;
    uint8_t *cursor = base;
    gk_binary_set_val('@', 'b', i(-2), base, &cursor);
    gk_binary_set_val('@', 'h', i(0x1234), base, &cursor);
    gk_binary_set_val('@', 'i', i(-1), base, &cursor);
    EXPECT_EQ(cursor - base, 8);
    const uint8_t native[] = {0xfe, 0, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(memcmp(base, native, sizeof(native)), 0);

    const uint8_t *read = base;
    EXPECT_EQ(to_text(gk_binary_get_val('@', 'b', base, &read)), "-2");
    // The bytes were written with signed codes and are read back unsigned: 0x1234 is 4660, and the
    // four 0xff bytes of -1 give 4294967295.
    EXPECT_EQ(to_text(gk_binary_get_val('@', 'H', base, &read)), "4660");
    EXPECT_EQ(to_text(gk_binary_get_val('@', 'I', base, &read)), "4294967295");
    EXPECT_EQ(read - base, 8);

    cursor = base;
    gk_binary_set_val('>', 'b', i(1), base, &cursor);
    gk_binary_set_val('>', 'h', i(0x0102), base, &cursor);
    gk_binary_set_val('<', 'h', i(0x0102), base, &cursor);
    gk_binary_set_val('!', 'q', i(-3), base, &cursor);
    // 1 + 2 + 2 + 8 bytes with no gaps, which puts the 'q' value at offset 5.
    EXPECT_EQ(cursor - base, 13);
    const uint8_t packed[] = {1, 1, 2, 2, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd};
    EXPECT_EQ(memcmp(base, packed, sizeof(packed)), 0);
    read = base + 5;
    EXPECT_EQ(to_text(gk_binary_get_val('>', 'q', base, &read)), "-3");
    // The same eight bytes read unsigned: 2^64 - 3.
    read = base + 5;
    EXPECT_EQ(to_text(gk_binary_get_val('>', 'Q', base, &read)), "18446744073709551613");
}

TEST_F(BinaryTest, IntegersSignExtendAndRangeChecksNameTheSize) {
    // Both ends hold 0x80, so the byte order decides whether a short read sees the sign bit: two
    // bytes are 0x8000 big-endian, giving -32768, but 0x0080 little-endian, giving 128.
    const uint8_t bytes[] = {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(gk_binary_get_int(1, true, false, bytes), -128);
    EXPECT_EQ(gk_binary_get_int(1, false, false, bytes), 128);
    EXPECT_EQ(gk_binary_get_int(2, true, true, bytes), -32768);
    EXPECT_EQ(gk_binary_get_int(2, true, false, bytes), 128);
    EXPECT_EQ(gk_binary_get_int(8, true, false, bytes), INT64_MIN + 0x80);
    EXPECT_EQ(uint64_t(gk_binary_get_int(8, false, true, bytes)), 0x8000000000000080ull);

    uint8_t out[8];
    // Sizes other than the type codes' own work too; here the low three bytes go out, highest
    // first.
    gk_binary_set_int(3, true, out, 0x0a0b0c);
    EXPECT_EQ(out[0], 0x0a);
    EXPECT_EQ(out[2], 0x0c);

    // Small and big values at the edges of each signed and unsigned size.
    EXPECT_EQ(gk_binary_pack('h', i(-32768)), 0x8000u);
    EXPECT_EQ(gk_binary_pack('B', i(255)), 255u);
    EXPECT_EQ(gk_binary_pack('q', gk_obj_new_int_from_ll(INT64_MIN)), 0x8000000000000000ull);
    EXPECT_EQ(gk_binary_pack('Q', gk_obj_new_int_from_ull(UINT64_MAX)), UINT64_MAX);
    EXPECT_EQ(gk_binary_pack('I', gk_obj_new_int_from_ull(0xffffffffu)), 0xffffffffu);
    EXPECT_EQ(gk_binary_pack('i', gk_const_true), 1u);
    struct bad_row {
        char code;
        gk_obj_t value;
        const char *text;
    };
    // The overflow rows lie one step past a limit, such as 1 << 31 for 'i'. The last row shows
    // that 'x', which has a size, still cannot be packed.
    const bad_row bad[] = {
        {'h', i(32768), "OverflowError: value must fit in 2 byte(s)"},
        {'H', i(-1), "OverflowError: value must fit in 2 byte(s)"},
        {'i', gk_obj_new_int_from_ll(1ll << 31), "OverflowError: value must fit in 4 byte(s)"},
        {'I', gk_obj_new_int_from_ll(-1), "OverflowError: value must fit in 4 byte(s)"},
        {'q', gk_obj_new_int_from_ull(1ull << 63), "OverflowError: value must fit in 8 byte(s)"},
        {'x', i(0), "ValueError: bad typecode"},
    };
    for (const bad_row &row : bad) {
        EXPECT_EQ(raise_text([&] { gk_binary_pack(row.code, row.value); }), row.text) << row.code;
    }
}

TEST_F(BinaryTest, HalfPrecisionRoundTripsEveryPattern) {
    // Every finite half converts to a float exactly and back to itself.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        uint16_t half = uint16_t(h);
        // All exponent bits set with a nonzero fraction is a NaN. Its payload need not survive, so
        // these patterns leave the round trip; the two infinities stay in it.
        if ((half & 0x7c00) == 0x7c00 && (half & 0x3ff) != 0) {
            EXPECT_TRUE(std::isnan(gk_binary_half_to_float(half))) << h;
            continue;
        }
        ASSERT_EQ(gk_binary_float_to_half(gk_binary_half_to_float(half)), half) << h;
    }
    // Rounding by the first dropped bit, carries into the exponent, the
    // subnormal range and the limits.
    struct row {
        float value;
        uint16_t half;
    };
    // Halfway values round up in magnitude. 65520 lies midway between 65504 and 65536 and becomes
    // infinity, while 65519 stays at 65504. 0x1p-25 is half the smallest subnormal and gives 1,
    // where ties to even would give 0. 0x1.ffcp-15 is 1023.5 subnormal steps, rounds to 1024 and
    // so becomes the smallest normal, 0x0400.
    const row rows[] = {
        {1.0f, 0x3c00},          {65504.0f, 0x7bff},   {65519.0f, 0x7bff},  {65520.0f, 0x7c00},
        {1e6f, 0x7c00},          {-1e6f, 0xfc00},      {0x1p-24f, 0x0001},  {0x1p-25f, 0x0001},
        {0x1.fp-26f, 0x0000},    {0x1p-14f, 0x0400},   {0x1.ff8p-15f, 0x03ff},
        {0x1.ffcp-15f, 0x0400},  {0x1.ffep-1f, 0x3c00}, {-0.0f, 0x8000},
        {INFINITY, 0x7c00},      {-INFINITY, 0xfc00},
    };
    for (const row &r : rows) {
        EXPECT_EQ(gk_binary_float_to_half(r.value), r.half) << r.value;
    }
    EXPECT_EQ(gk_binary_float_to_half(NAN) & 0x7c00, 0x7c00);
    // Some fraction bit must remain, or the NaN would turn into an infinity.
    EXPECT_NE(gk_binary_float_to_half(NAN) & 0x3ff, 0);
}

} // namespace
