// aesio.AES: argument checking of the AES type, and the portable operations
// it calls (shared-module/aesio).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/aesio/AES.h"

extern const gk_obj_type_t aesio_aes_type;

// True for the mode numbers of MODE_ECB, MODE_CBC and MODE_CTR.
bool common_hal_aesio_aes_mode_valid(gk_int_t mode);
// A cleared context with the key expanded (a length of 16, 24 or 32) and the
// 16-byte iv as chaining value (zeros when iv is null).
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_length,
                                    const uint8_t *iv, AES_MODE mode, gk_obj_t counter);
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_length, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode);
// Encrypt or decrypt `buffer` in place in the object's mode: ECB one block,
// CBC whole blocks, CTR any length (the caller checked the length). Long
// buffers serve background work and raise a pending interrupt between
// pieces; the chaining state then reflects the pieces done.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len);
