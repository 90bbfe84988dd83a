// zlib.decompress through its Python interface: every way a decode fails
// (bad header, truncation, corruption, checksum, a distance too far back, an
// interrupt, memory running out) raises its error and leaves the heap as it
// found it; the data's decoding itself is checked against CPython by the
// peer test.
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/unit/modules/module_fixture.h"

namespace mtest {
namespace {

std::string deflate_with(const std::string &data, int level, int wbits) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, wbits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, uLong(data.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) {
        s += "record " + std::to_string(i * 7919 % 1000) + " of the log\n";
    }
    s.resize(n);
    return s;
}

// What decompress(data, wbits) raised, and the heap's use after it less the
// use before it (an exception object, at most, may stay).
struct outcome_t {
    std::string raised;
    long heap_growth;
};

outcome_t decode(const std::string &data, int wbits) {
    gk_obj_t input = bytes(data);
    long before = long(heap_used());
    std::string raised =
        raise_text([&] { call("zlib", "decompress", {input, GK_OBJ_NEW_SMALL_INT(wbits)}); });
    return {raised, long(heap_used()) - before};
}

using ZlibTest = ModuleTest;

TEST_F(ZlibTest, FailuresReleaseEverything) {
    std::string plain = text(200000);
    std::string stream = deflate_with(plain, 6, 15);
    std::string corrupt = stream;
    corrupt[2] = 0x07;  // a final block of the reserved type 3
    std::string bad_check = stream;
    bad_check.back() ^= 1;
    // A fixed-code block whose first symbol copies from 1 byte back.
    const std::string too_far("\x03\x02\x00", 3);
    struct Case {
        const char *what;
        std::string data;
        int wbits;
        const char *raised;
    } cases[] = {
        {"bad header", std::string("\x78\x00", 2) + stream.substr(2), 15, "ValueError: -3"},
        {"truncated", stream.substr(0, stream.size() / 2), 15, "ValueError: -3"},
        {"corrupt", corrupt, 15, "ValueError: -3"},
        {"checksum", bad_check, 15, "ValueError: -4"},
        {"too far back", too_far, -15, "ValueError: -5"},
        {"truncated gzip", deflate_with(plain, 6, 31).substr(0, 5000), 31, "ValueError: -3"},
    };
    for (const Case &c : cases) {
        outcome_t o = decode(c.data, c.wbits);
        EXPECT_EQ(o.raised, c.raised) << c.what;
        EXPECT_LT(o.heap_growth, 256) << c.what;
    }
    // And a whole decode for contrast: its result stays.
    gk_obj_t result = call("zlib", "decompress", {bytes(stream)});
    EXPECT_EQ(data_of(result), plain);
}

TEST_F(ZlibTest, InterruptReleasesEverything) {
    std::string bomb = deflate_with(std::string(1 << 20, 'x'), 9, 15);
    interrupt_after(2);
    outcome_t o = decode(bomb, 15);
    EXPECT_EQ(o.raised, "KeyboardInterrupt");
    EXPECT_LT(o.heap_growth, 256);
}

struct ZlibSmallHeapTest : ModuleTest {
    ZlibSmallHeapTest() { heap_size = 160 * 1024; }
};

TEST_F(ZlibSmallHeapTest, OutputThatCannotGrowIsAMemoryError) {
    std::string bomb = deflate_with(std::string(4 << 20, '\0'), 9, 15);
    outcome_t o = decode(bomb, 15);
    EXPECT_EQ(o.raised.rfind("MemoryError: memory allocation failed, allocating ", 0), 0u) << o.raised;
    EXPECT_LT(o.heap_growth, 256);
    // The heap is whole again: a decode that fits still succeeds.
    std::string small = text(20000);
    EXPECT_EQ(data_of(call("zlib", "decompress", {bytes(deflate_with(small, 6, -15)), GK_OBJ_NEW_SMALL_INT(-15)})),
              small);
}

} // namespace
} // namespace mtest
