// binascii's long conversions serve interrupts between pieces.
#include <vector>

#include "tests/unit/modules/module_fixture.h"

namespace mtest {
namespace {

// Room for each conversion's output beside the garbage of the one before.
struct BinasciiTest : ModuleTest {
    BinasciiTest() { heap_size = 2 * 1024 * 1024; }
};

TEST_F(BinasciiTest, LongConversionsServeInterrupts) {
    std::vector<uint8_t> big(256 * 1024, 'Q');
    for (const char *function : {"crc32", "b2a_base64", "a2b_base64"}) {
        interrupt_after(2);
        EXPECT_EQ(raise_text([&] { call("binascii", function, {view(big.data(), big.size())}); }), "KeyboardInterrupt")
            << function;
        EXPECT_GE(polls, 2u) << function;
    }
}

} // namespace
} // namespace mtest
