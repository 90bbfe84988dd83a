// aesio.AES through its Python interface, on writable views: the errors and
// their order, chaining across calls in each mode, the counter's carry,
// overlapping source and destination, the mode property, rekey, and
// interrupts during long buffers.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/aes/aes.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/AES.h"
#include "tests/unit/modules/module_fixture.h"

namespace mtest {
namespace {

using AesTest = ModuleTest;

const uint8_t key16[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// The last byte is 15, so tests that start from this IV in mode 6 advance the counter without a
// carry. The carry has its own test, which builds its own IV.
const uint8_t iv16[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Goes through the Python constructor with three positional arguments, so a bad mode or key raises
// just as it would for a script. A null iv is passed as None; any other iv must point at 16
// readable bytes, which is why the short-IV case builds its arguments by hand. Pass key_len along
// with key, because the default of 16 does not follow the key.
gk_obj_t new_aes(int mode, const uint8_t *iv = iv16, const uint8_t *key = key16, size_t key_len = 16) {
    gk_obj_t args[3] = {bytes(key, key_len), GK_OBJ_NEW_SMALL_INT(mode),
                        iv ? bytes(iv, 16) : gk_const_none};
    return gk_call_function_n_kw(attr("aesio", "AES"), 3, 0, args);
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The step of 37 is odd, so the values repeat only after 256 bytes and blocks within a
        // short buffer differ from one another. The cast wraps: with seed 1 and i = 7, 1 + 259 =
        // 260 is stored as 4.
        v[i] = uint8_t(seed + i * 37);
    }
    return v;
}

// Runs aes.<method>(src, dest) over copies and returns dest.
std::vector<uint8_t> into(gk_obj_t aes, const char *method, std::vector<uint8_t> src) {
    // Sized from the source, so the equal-length rule holds and a test using this helper controls
    // the length through src alone.
    std::vector<uint8_t> dest(src.size());
    call_method(aes, method, {view(src.data(), src.size()), view(dest.data(), dest.size())});
    return dest;
}

std::vector<uint8_t> join(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    std::vector<uint8_t> v = a;
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

// Each body breaks a rule and the raised type and message are compared as one text. Where two
// rules are broken, the case pins their order: in "ECB lengths differ" the source has 15 bytes and
// the destination 16, and the mismatch must be reported before the ECB block size.
TEST_F(AesTest, ErrorsNameWhatIsWrong) {
    // 15 is one byte short of a block. 32 is two whole blocks, which ECB still refuses because it
    // takes exactly one block per call.
    uint8_t small[15] = {}, block[16] = {}, two[32] = {};
    gk_obj_t aes_class = attr("aesio", "AES");
    struct Case {
        const char *what;
        std::function<void()> body;
        const char *raised;
    } cases[] = {
        {"key of 15 bytes",
         [&] {
             gk_obj_t key = bytes(small, 15);
             gk_call_function_n_kw(aes_class, 1, 0, &key);
         },
         "ValueError: Key must be 16, 24, or 32 bytes long"},
        {"mode 3", [&] { new_aes(3); }, "NotImplementedError: Requested AES mode is unsupported"},
        {"IV of 15 bytes",
         [&] {
             // The key and mode are valid here, so the IV length is the one thing left to refuse.
             gk_obj_t args[3] = {bytes(key16, 16), GK_OBJ_NEW_SMALL_INT(2), bytes(small, 15)};
             gk_call_function_n_kw(aes_class, 3, 0, args);
         },
         "ValueError: IV length must be 16"},
        {"IV not a buffer",
         [&] {
             gk_obj_t args[3] = {bytes(key16, 16), GK_OBJ_NEW_SMALL_INT(2), GK_OBJ_NEW_SMALL_INT(7)};
             gk_call_function_n_kw(aes_class, 3, 0, args);
         },
         "TypeError: object with buffer protocol required"},
        {"ECB lengths differ",
         [&] { call_method(new_aes(1), "encrypt_into", {view(small, 15), view(block, 16)}); },
         "ValueError: Source and destination buffers must be the same length"},
        {"ECB 15 bytes", [&] { call_method(new_aes(1), "encrypt_into", {view(small, 15), view(small, 15)}); },
         "ValueError: ECB only operates on 16 bytes at a time"},
        {"ECB 32 bytes", [&] { call_method(new_aes(1), "decrypt_into", {view(two, 32), view(two, 32)}); },
         "ValueError: ECB only operates on 16 bytes at a time"},
        {"CBC 15 bytes", [&] { call_method(new_aes(2), "decrypt_into", {view(small, 15), view(small, 15)}); },
         "ValueError: CBC blocks must be multiples of 16 bytes"},
        {"read-only destination", [&] { call_method(new_aes(6), "encrypt_into", {view(block, 16), bytes(block, 16)}); },
         "TypeError: object with buffer protocol required"},
        {"mode set to 5",
         [&] { gk_store_attr(new_aes(1), qstr_from_str("mode"), GK_OBJ_NEW_SMALL_INT(5)); },
         "NotImplementedError: Requested AES mode is unsupported"},
        {"rekey with 20 bytes", [&] { call_method(new_aes(1), "rekey", {bytes(two, 20)}); },
         "ValueError: Key must be 16, 24, or 32 bytes long"},
        {"rekey with an int IV", [&] { call_method(new_aes(1), "rekey", {bytes(two, 16), GK_OBJ_NEW_SMALL_INT(1)}); },
         "TypeError: object with buffer protocol required"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(raise_text(c.body), c.raised) << c.what;
    }
    // Nothing was written by a refused call.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block), 16), std::string(16, '\0'));
}

TEST_F(AesTest, ModuleConstants) {
    EXPECT_EQ(attr("aesio", "MODE_ECB"), GK_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(attr("aesio", "MODE_CBC"), GK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(attr("aesio", "MODE_CTR"), GK_OBJ_NEW_SMALL_INT(6));
    EXPECT_EQ(attr("aesio", "block_size"), GK_OBJ_NEW_SMALL_INT(16));
    const gk_obj_t sizes[] = {GK_OBJ_NEW_SMALL_INT(16), GK_OBJ_NEW_SMALL_INT(24), GK_OBJ_NEW_SMALL_INT(32)};
    // The expected tuple is a newly built object, so it has to be compared by content and not by
    // identity as the small integers above are.
    EXPECT_TRUE(gk_obj_equal(attr("aesio", "key_size"), gk_obj_new_tuple(3, sizes)));
}

TEST_F(AesTest, EcbMatchesTheBlockCipher) {
    for (size_t key_len : {16u, 24u, 32u}) {
        std::vector<uint8_t> key = pattern(key_len, 9), block = pattern(16, 3);
        gk_obj_t aes = new_aes(1, nullptr, key.data(), key_len);
        std::vector<uint8_t> cipher = into(aes, "encrypt_into", block);
        AES_ctx ctx;
        // The expected value comes from the C cipher set up with the same key, so this checks that
        // the binding passes key and data through unchanged for each key length. ECB has no chain,
        // hence no IV.
        AES_init_ctx_iv(&ctx, key.data(), key_len, nullptr);
        std::vector<uint8_t> expected = block;
        // Encrypts in place, which is why expected starts as a copy of the plain block.
        AES_encrypt_block(&ctx, expected.data());
        EXPECT_EQ(cipher, expected) << key_len;
        // The object that encrypted can decrypt straight away because ECB carries nothing from one
        // call to the next.
        EXPECT_EQ(into(aes, "decrypt_into", cipher), block) << key_len;
    }
}

TEST_F(AesTest, CbcAndCtrChainAcrossCalls) {
    std::vector<uint8_t> plain = pattern(32);
    std::vector<uint8_t> first(plain.begin(), plain.begin() + 16), second(plain.begin() + 16, plain.end());
    for (int mode : {2, 6}) {
        std::vector<uint8_t> whole = into(new_aes(mode), "encrypt_into", plain);
        // One object takes both halves. If it restarted from iv16 on the second call, b would not
        // match bytes 16 to 31 of whole.
        gk_obj_t pieces = new_aes(mode);
        std::vector<uint8_t> a = into(pieces, "encrypt_into", first);
        std::vector<uint8_t> b = into(pieces, "encrypt_into", second);
        EXPECT_EQ(join(a, b), whole) << mode;
        // Decryption needs a fresh object: the chain or counter in pieces has already moved past
        // both blocks.
        gk_obj_t back = new_aes(mode);
        std::vector<uint8_t> c = into(back, "decrypt_into", a);
        std::vector<uint8_t> d = into(back, "decrypt_into", b);
        EXPECT_EQ(join(c, d), plain) << mode;
    }
}

TEST_F(AesTest, CtrDropsTheRestOfAPartialBlock) {
    std::vector<uint8_t> plain = pattern(32);
    // Encrypting zeros in CTR mode yields the key stream itself. 48 bytes cover three counter
    // values: one for the 10-byte piece and two for the 22-byte piece.
    std::vector<uint8_t> stream = into(new_aes(6), "encrypt_into", std::vector<uint8_t>(48, 0));
    gk_obj_t pieces = new_aes(6);
    std::vector<uint8_t> a = into(pieces, "encrypt_into", std::vector<uint8_t>(plain.begin(), plain.begin() + 10));
    std::vector<uint8_t> b = into(pieces, "encrypt_into", std::vector<uint8_t>(plain.begin() + 10, plain.end()));
    // The second piece starts on the next counter value: the key stream's
    // bytes 10 to 15 are never used.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(a[i], plain[i] ^ stream[i]) << i;
    }
    for (size_t j = 0; j < 22; ++j) {
        // The offsets differ by 6, the unused tail of the first block. The first byte pairs
        // plain[10] with stream[16], the last plain[31] with stream[37].
        EXPECT_EQ(b[j], plain[10 + j] ^ stream[16 + j]) << j;
    }
}

// The low three bytes start at 0x41ffff, and one block must take them to 0x420000, so the carry
// has to pass through two full bytes.
TEST_F(AesTest, CounterCarriesAsOneBigEndianNumber) {
    uint8_t iv[16];
    memset(iv, 0, sizeof iv);
    iv[13] = 0x41;
    iv[14] = 0xff;
    iv[15] = 0xff;
    gk_obj_t aes = new_aes(6, iv);
    into(aes, "encrypt_into", pattern(16));
    // Reads the context inside the object: after a call it holds the counter value for the next
    // block.
    const uint8_t *counter = gk_obj_cast<aesio_aes_obj_t>(aes)->ctx.Iv;
    EXPECT_EQ(counter[13], 0x42);
    EXPECT_EQ(counter[14], 0x00);
    EXPECT_EQ(counter[15], 0x00);
    // All ones wraps to zero.
    memset(iv, 0xff, sizeof iv);
    aes = new_aes(6, iv);
    // Five bytes still use up a whole counter value, so a partial block is enough to cause the
    // wrap.
    into(aes, "encrypt_into", pattern(5));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(gk_obj_cast<aesio_aes_obj_t>(aes)->ctx.Iv), 16),
              std::string(16, '\0'));
}

TEST_F(AesTest, OverlappingViewsBehaveAsAMove) {
    for (int mode : {2, 6}) {
        for (int shift : {16, -16}) {
            std::vector<uint8_t> memory = pattern(64, uint8_t(mode));
            // With shift 16 the source is bytes 0 to 47 and the destination 16 to 63; with -16
            // they swap. The negative shift is converted to size_t, and the unsigned sum wraps
            // back to 0.
            size_t src_at = shift > 0 ? 0 : 16, dest_at = src_at + shift;
            std::vector<uint8_t> src(memory.begin() + src_at, memory.begin() + src_at + 48);
            // The reference result uses separate buffers and is computed before memory is changed.
            // With shift 16, writing the first output block before reading the second source block
            // would destroy that source.
            std::vector<uint8_t> expected = into(new_aes(mode), "encrypt_into", src);
            call_method(new_aes(mode), "encrypt_into",
                        {view(memory.data() + src_at, 48), view(memory.data() + dest_at, 48)});
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin() + dest_at))
                << "mode " << mode << " shift " << shift;
        }
    }
}

TEST_F(AesTest, ModeChangeKeepsKeyAndChain) {
    std::vector<uint8_t> plain = pattern(32);
    std::vector<uint8_t> whole = into(new_aes(2), "encrypt_into", plain);
    gk_obj_t aes = new_aes(2);
    into(aes, "encrypt_into", std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
    // Nothing is encrypted while the mode is 1, so the test isolates the effect of the attribute
    // store: after switching back, the second block must still chain from the first.
    gk_store_attr(aes, qstr_from_str("mode"), GK_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(gk_load_attr(aes, qstr_from_str("mode")), GK_OBJ_NEW_SMALL_INT(1));
    gk_store_attr(aes, qstr_from_str("mode"), GK_OBJ_NEW_SMALL_INT(2));
    std::vector<uint8_t> second = into(aes, "encrypt_into", std::vector<uint8_t>(plain.begin() + 16, plain.end()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), whole.begin() + 16));
}

TEST_F(AesTest, RekeyRestartsTheChainAndKeepsTheMode) {
    std::vector<uint8_t> plain = pattern(16);
    std::vector<uint8_t> other_key = pattern(24, 77);
    gk_obj_t aes = new_aes(2);
    std::vector<uint8_t> first = into(aes, "encrypt_into", plain);
    // The same plaintext gives a different result because the chain has moved on from the IV. That
    // makes the equality after rekey meaningful.
    EXPECT_NE(into(aes, "encrypt_into", plain), first);
    call_method(aes, "rekey", {bytes(key16, 16), bytes(iv16, 16)});
    EXPECT_EQ(into(aes, "encrypt_into", plain), first);
    // With the IV left out, rekey must match a new object built with None, not continue the old
    // chain. The key also grows from 16 to 24 bytes here.
    call_method(aes, "rekey", {bytes(other_key.data(), 24)});
    EXPECT_EQ(gk_load_attr(aes, qstr_from_str("mode")), GK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(into(aes, "encrypt_into", plain), into(new_aes(2, nullptr, other_key.data(), 24), "encrypt_into", plain));
    // No IV is a zero IV.
    uint8_t zeros[16] = {};
    EXPECT_EQ(into(new_aes(6, nullptr), "encrypt_into", plain), into(new_aes(6, zeros), "encrypt_into", plain));
}

TEST_F(AesTest, LongBuffersServeInterrupts) {
    // One mebibyte is 65536 blocks, enough work for several interrupt polls within a single call.
    std::vector<uint8_t> big(1 << 20);
    for (int mode : {2, 6}) {
        gk_obj_t aes = new_aes(mode);
        interrupt_after(3);
        // Source and destination are the same memory, and the second mode starts from whatever the
        // first left there. That is harmless because only the exception and the poll count are
        // checked.
        EXPECT_EQ(raise_text([&] { call_method(aes, "encrypt_into", {view(big.data(), big.size()), view(big.data(), big.size())}); }),
                  "KeyboardInterrupt")
            << mode;
        // Reaching three polls shows that the call checks for interrupts repeatedly while it
        // works, not just once.
        EXPECT_GE(polls, 3u) << mode;
        interrupt_after(0);
    }
}

} // namespace
} // namespace mtest
