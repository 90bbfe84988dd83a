// Block cipher tests: the published example vectors (the cipher examples for
// each key size, the last word of each example key schedule, and the ECB
// examples of the modes' test set), decryption of each, and a seeded
// round trip over random keys and blocks.
#include "lib/aes/aes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Consumes two digits per step, high nibble first, so "2b" becomes 0x2b (43). The bound i + 1 <
// size drops an odd last digit, and an empty string gives an empty vector.
std::vector<uint8_t> from_hex(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes the high nibble first and in lowercase, so results compare as text with the tables below;
// an uppercase digit in a table would make a matching block fail.
std::string to_hex(const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// One block under one key, as hex text. The length of the key string selects the key size: 32, 48
// or 64 digits for 16, 24 or 32 bytes.
struct Vector {
    const char *key, *plain, *cipher;
};

const Vector vectors[] = {
    // The cipher examples, one per key size.
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    // ECB examples of the modes' test set (two blocks each).
    {"2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "ae2d8a571e03ac9c9eb76fac45af8e51", "f5d3d58503b9699de785895a96fdbaaf"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "6bc1bee22e409f96e93d7e117393172a",
     "bd334f1d6e45f25ff712a214571fa5cc"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "974104846d0ad3ad7734ecb3ecee4eef"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "6bc1bee22e409f96e93d7e117393172a",
     "f3eed1bdb5d2a03c064b5a7e3db181f8"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "591ccb10d410ed26dc5ba74a31362870"},
};

TEST(Aes, PublishedVectorsEncryptAndDecrypt) {
    for (const Vector &v : vectors) {
        std::vector<uint8_t> key = from_hex(v.key), block = from_hex(v.plain);
        AES_ctx ctx;
        // Single blocks involve no chaining, so no IV is passed.
        AES_init_ctx_iv(&ctx, key.data(), key.size(), nullptr);
        EXPECT_EQ(ctx.KeyLength, key.size());
        EXPECT_EQ(ctx.Nk, key.size() / 4);
        // The round count is the key's word count plus 6: 4 words give 10 rounds, 6 give 12 and 8
        // give 14.
        EXPECT_EQ(ctx.Nr, key.size() / 4 + 6);
        AES_encrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), v.cipher) << "key " << v.key;
        // Both calls work in place, so decryption starts from the ciphertext just produced, not
        // from the table's.
        AES_decrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), v.plain) << "key " << v.key;
    }
}

// Checks the schedule at its two ends. It holds 4 * (Nr + 1) words, so a 16-byte key with 10
// rounds has 44 words and its last index is 43.
TEST(Aes, KeyScheduleExamples) {
    struct Schedule {
        const char *key;
        size_t last_word;  // index of the schedule's last word
        const char *second_round_key_word, *last;
    } schedules[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", 43, "a0fafe17", "b6630ca6"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, "fe0c91f7", "01002202"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, "9ba35411", "706c631e"},
    };
    for (const Schedule &s : schedules) {
        std::vector<uint8_t> key = from_hex(s.key);
        AES_ctx ctx;
        AES_init_ctx_iv(&ctx, key.data(), key.size(), nullptr);
        // The schedule opens with the key itself, so the word right after it is the first derived
        // one: byte offset 16, 24 or 32.
        EXPECT_EQ(to_hex(ctx.RoundKey + 4 * (key.size() / 4), 4), s.second_round_key_word) << s.key;
        EXPECT_EQ(to_hex(ctx.RoundKey + 4 * s.last_word, 4), s.last) << s.key;
    }
}

TEST(Aes, ContextHoldsTheChainingValue) {
    const uint8_t key[16] = {1};
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i) {
        iv[i] = uint8_t(0xf0 + i);
    }
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, key, sizeof key, iv);
    EXPECT_EQ(to_hex(ctx.Iv, 16), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    AES_ctx_set_iv(&ctx, nullptr);
    // A null IV sets the chaining value to zeros, replacing the one stored above.
    EXPECT_EQ(to_hex(ctx.Iv, 16), std::string(32, '0'));
    // A length the cipher does not take leaves a clear context.
    AES_init_ctx_iv(&ctx, key, 40, iv);
    // The context held a valid 16-byte key until this call, so zeros here show that the old state
    // was wiped, not kept.
    EXPECT_EQ(ctx.KeyLength, 0);
    EXPECT_EQ(ctx.Nr, 0);
}

TEST(Aes, RandomRoundTrips) {
    // The fixed seed repeats the same keys and blocks on each run, so a reported case number can
    // be reproduced.
    std::mt19937 rng(1);
    for (size_t key_length : {16u, 24u, 32u}) {
        for (int n = 0; n < 200; ++n) {
            uint8_t key[32], block[16], original[16];
            // All 32 bytes are drawn even for shorter keys, which use only the leading ones.
            for (uint8_t &b : key) b = uint8_t(rng());
            for (uint8_t &b : block) b = uint8_t(rng());
            memcpy(original, block, 16);
            AES_ctx ctx;
            AES_init_ctx_iv(&ctx, key, key_length, nullptr);
            AES_encrypt_block(&ctx, block);
            // Without this, an encrypt and decrypt that both did nothing would pass the round
            // trip.
            EXPECT_NE(memcmp(block, original, 16), 0);
            AES_decrypt_block(&ctx, block);
            ASSERT_EQ(memcmp(block, original, 16), 0) << "key length " << key_length << " case " << n;
        }
    }
}

} // namespace
