// The block cipher modes of aesio.AES over the AES block cipher (lib/aes).
//
// ECB transforms one block. CBC encryption XORs each block with the previous
// ciphertext block (the chaining value Iv for the first) before encrypting
// it and leaves the last ciphertext block in Iv, so successive calls continue
// one chain; decryption keeps each ciphertext block, decrypts, XORs with Iv
// and makes the kept block the new Iv. CTR encrypts a copy of the counter
// block Iv for every 16 bytes of data (and for a final partial block) to get
// the key stream, increments Iv as one 128-bit big-endian number and XORs;
// the key stream left over from a partial block is dropped at the end of the
// call, so the next call starts on a fresh counter value.
//
// Every PIECE_BLOCKS blocks background work runs and a pending interrupt is
// raised: a long buffer never holds the board up.
#include "shared-bindings/aesio/AES.h"

#include <cstring>

#include "py/scheduler.h"

namespace {

constexpr size_t PIECE_BLOCKS = 1024;

void xor_block(uint8_t *block, const uint8_t *with, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        block[i] ^= with[i];
    }
}

void increment_counter(uint8_t *counter) {
    for (size_t i = AES_BLOCKLEN; i-- > 0;) {
        if (++counter[i] != 0) {
            break;
        }
    }
}

void poll_between_pieces(size_t block_index) {
    if (block_index % PIECE_BLOCKS == PIECE_BLOCKS - 1) {
        gk_event_handle_nowait();
    }
}

void cbc_encrypt(AES_ctx *ctx, uint8_t *buffer, size_t len) {
    for (size_t offset = 0, n = 0; offset < len; offset += AES_BLOCKLEN, ++n) {
        uint8_t *block = buffer + offset;
        xor_block(block, ctx->Iv, AES_BLOCKLEN);
        AES_encrypt_block(ctx, block);
        memcpy(ctx->Iv, block, AES_BLOCKLEN);
        poll_between_pieces(n);
    }
}

void cbc_decrypt(AES_ctx *ctx, uint8_t *buffer, size_t len) {
    for (size_t offset = 0, n = 0; offset < len; offset += AES_BLOCKLEN, ++n) {
        uint8_t *block = buffer + offset;
        uint8_t ciphertext[AES_BLOCKLEN];
        memcpy(ciphertext, block, AES_BLOCKLEN);
        AES_decrypt_block(ctx, block);
        xor_block(block, ctx->Iv, AES_BLOCKLEN);
        memcpy(ctx->Iv, ciphertext, AES_BLOCKLEN);
        poll_between_pieces(n);
    }
}

void ctr_xcrypt(AES_ctx *ctx, uint8_t *buffer, size_t len) {
    for (size_t offset = 0, n = 0; offset < len; offset += AES_BLOCKLEN, ++n) {
        uint8_t key_stream[AES_BLOCKLEN];
        memcpy(key_stream, ctx->Iv, AES_BLOCKLEN);
        AES_encrypt_block(ctx, key_stream);
        increment_counter(ctx->Iv);
        size_t take = len - offset < AES_BLOCKLEN ? len - offset : AES_BLOCKLEN;
        xor_block(buffer + offset, key_stream, take);
        poll_between_pieces(n);
    }
}

} // namespace

bool common_hal_aesio_aes_mode_valid(gk_int_t mode) {
    return mode == AES_MODE_ECB || mode == AES_MODE_CBC || mode == AES_MODE_CTR;
}

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_length,
                                    const uint8_t *iv, AES_MODE mode, gk_obj_t counter) {
    self->mode = mode;
    self->counter = counter;
    common_hal_aesio_aes_rekey(self, key, key_length, iv);
}

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_length, const uint8_t *iv) {
    AES_init_ctx_iv(&self->ctx, key, key_length, iv);
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode) {
    self->mode = mode;
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len) {
    switch (self->mode) {
        case AES_MODE_ECB:
            AES_encrypt_block(&self->ctx, buffer);
            break;
        case AES_MODE_CBC:
            cbc_encrypt(&self->ctx, buffer, len);
            break;
        case AES_MODE_CTR:
            ctr_xcrypt(&self->ctx, buffer, len);
            break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len) {
    switch (self->mode) {
        case AES_MODE_ECB:
            AES_decrypt_block(&self->ctx, buffer);
            break;
        case AES_MODE_CBC:
            cbc_decrypt(&self->ctx, buffer, len);
            break;
        case AES_MODE_CTR:
            ctr_xcrypt(&self->ctx, buffer, len);
            break;
    }
}
