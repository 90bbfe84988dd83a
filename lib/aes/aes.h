// The AES block cipher: key expansion and the encryption and decryption of
// one 16-byte block, for 128-, 192- and 256-bit keys.
//
// A context holds the expanded key (room for the largest schedule, 15 round
// keys of 16 bytes), the key's length in bytes with its word count Nk and
// round count Nr, and a 16-byte chaining value `Iv` that the cipher itself
// never touches: the modes built over it (aesio) keep their state there. The
// cipher works byte by byte on a state laid out column by column, which is
// the block's own byte order, so a block is transformed where it lies.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t AES_BLOCKLEN = 16;
constexpr size_t AES_KEY_EXPANSION_MAX = 240;  // (14 + 1) round keys of 16 bytes

struct AES_ctx {
    uint8_t RoundKey[AES_KEY_EXPANSION_MAX];
    uint8_t Iv[AES_BLOCKLEN];
    uint8_t KeyLength;  // bytes: 16, 24 or 32
    uint8_t Nr;         // rounds: 10, 12 or 14
    uint8_t Nk;         // key words: 4, 6 or 8
};

// True for the key lengths the cipher takes: 16, 24 and 32 bytes.
constexpr bool AES_key_length_valid(size_t key_length) {
    return key_length == 16 || key_length == 24 || key_length == 32;
}

// Clears the context, expands `key` (of a length AES_key_length_valid takes)
// and copies the 16 bytes at `iv` into Iv (zeros when iv is null).
void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_length, const uint8_t *iv);
// Replaces the chaining value (zeros when iv is null).
void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv);
// Encrypts or decrypts the 16 bytes at `block` in place with the context's key.
void AES_encrypt_block(const AES_ctx *ctx, uint8_t *block);
void AES_decrypt_block(const AES_ctx *ctx, uint8_t *block);
