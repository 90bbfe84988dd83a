// The AES block cipher (see aes.h for the context).
//
// The state is the block itself: byte r + 4c is row r of column c. A round
// is SubBytes and ShiftRows (done in one pass, each output byte taking the
// substituted byte that the shift brings to it), MixColumns (each column
// multiplied by the fixed polynomial {03}x^3 + {01}x^2 + {01}x + {02}, with
// multiplication by x in GF(2^8) reduced by 0x1b, on the column's four
// bytes at once as one word) and AddRoundKey. The last
// round leaves out MixColumns. Decryption runs the inverse steps in reverse
// order; InvMixColumns is MixColumns after a cheap premultiplication by
// {04}x^2 + {05}, since the two products give the inverse polynomial.
//
// The S-box and its inverse are computed at compile time from their
// definition (the multiplicative inverse in GF(2^8) followed by the affine
// map), and checked against known entries below.
#include "lib/aes/aes.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t xtime(uint8_t x) {
    return uint8_t((x << 1) ^ ((x >> 7) * 0x1b));
}

constexpr uint8_t gf_multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// a^254, the inverse of a in GF(2^8) (0 for 0).
constexpr uint8_t gf_inverse(uint8_t a) {
    uint8_t result = 1;
    uint8_t square = a;
    for (unsigned exponent = 254; exponent != 0; exponent >>= 1) {
        if (exponent & 1) {
            result = gf_multiply(result, square);
        }
        square = gf_multiply(square, square);
    }
    return a == 0 ? 0 : result;
}

constexpr uint8_t rotl8(uint8_t x, unsigned n) {
    return uint8_t((x << n) | (x >> (8 - n)));
}

struct sboxes_t {
    std::array<uint8_t, 256> forward;
    std::array<uint8_t, 256> inverse;
};

constexpr sboxes_t make_sboxes() {
    sboxes_t s{};
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t b = gf_inverse(uint8_t(i));
        uint8_t value = uint8_t(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        s.forward[i] = value;
        s.inverse[value] = uint8_t(i);
    }
    return s;
}

constexpr sboxes_t sboxes = make_sboxes();
constexpr const std::array<uint8_t, 256> &sbox = sboxes.forward;
constexpr const std::array<uint8_t, 256> &inv_sbox = sboxes.inverse;
static_assert(sbox[0x00] == 0x63 && sbox[0x01] == 0x7c && sbox[0x53] == 0xed && sbox[0xff] == 0x16);
static_assert(inv_sbox[0x63] == 0x00 && inv_sbox[0x00] == 0x52 && inv_sbox[0xff] == 0x7d);

// Round constants x^(i-1) for the key schedule; 10 serve every key size.
constexpr std::array<uint8_t, 11> make_rcon() {
    std::array<uint8_t, 11> r{};
    r[1] = 1;
    for (unsigned i = 2; i < r.size(); ++i) {
        r[i] = xtime(r[i - 1]);
    }
    return r;
}
constexpr std::array<uint8_t, 11> rcon = make_rcon();
static_assert(rcon[10] == 0x36);

// Word at a time: the round key and the state are both 16 bytes in block order.
void add_round_key(uint8_t *state, const uint8_t *round_key) {
    for (size_t i = 0; i < AES_BLOCKLEN; i += 4) {
        uint32_t s, k;
        memcpy(&s, state + i, 4);
        memcpy(&k, round_key + i, 4);
        s ^= k;
        memcpy(state + i, &s, 4);
    }
}

// SubBytes and ShiftRows in place: row r moves left by r columns, out(r, c)
// = in(r, c + r), so row 1 turns one way round its four bytes, row 2 swaps
// pairs and row 3 turns the other way.
void sub_bytes_shift_rows(uint8_t *s) {
    s[0] = sbox[s[0]];
    s[4] = sbox[s[4]];
    s[8] = sbox[s[8]];
    s[12] = sbox[s[12]];
    uint8_t t = s[1];
    s[1] = sbox[s[5]];
    s[5] = sbox[s[9]];
    s[9] = sbox[s[13]];
    s[13] = sbox[t];
    t = s[2];
    s[2] = sbox[s[10]];
    s[10] = sbox[t];
    t = s[6];
    s[6] = sbox[s[14]];
    s[14] = sbox[t];
    t = s[3];
    s[3] = sbox[s[15]];
    s[15] = sbox[s[11]];
    s[11] = sbox[s[7]];
    s[7] = sbox[t];
}

// The inverse: out(r, c) = in(r, c - r).
void inv_shift_rows_sub_bytes(uint8_t *s) {
    s[0] = inv_sbox[s[0]];
    s[4] = inv_sbox[s[4]];
    s[8] = inv_sbox[s[8]];
    s[12] = inv_sbox[s[12]];
    uint8_t t = s[13];
    s[13] = inv_sbox[s[9]];
    s[9] = inv_sbox[s[5]];
    s[5] = inv_sbox[s[1]];
    s[1] = inv_sbox[t];
    t = s[2];
    s[2] = inv_sbox[s[10]];
    s[10] = inv_sbox[t];
    t = s[6];
    s[6] = inv_sbox[s[14]];
    s[14] = inv_sbox[t];
    t = s[3];
    s[3] = inv_sbox[s[7]];
    s[7] = inv_sbox[s[11]];
    s[11] = inv_sbox[s[15]];
    s[15] = inv_sbox[t];
}

// MixColumns and its inverse work on a column as one 32-bit word (row 0 in
// the low byte), all four bytes at once.
uint32_t load_column(const uint8_t *col) {
    return uint32_t(col[0]) | uint32_t(col[1]) << 8 | uint32_t(col[2]) << 16 | uint32_t(col[3]) << 24;
}
void store_column(uint8_t *col, uint32_t w) {
    col[0] = uint8_t(w);
    col[1] = uint8_t(w >> 8);
    col[2] = uint8_t(w >> 16);
    col[3] = uint8_t(w >> 24);
}
constexpr uint32_t rotate_down(uint32_t w, unsigned bits) {
    return w >> bits | w << (32 - bits);
}
// xtime of each byte of the word.
__attribute__((always_inline)) constexpr uint32_t xtime4(uint32_t w) {
    return ((w & 0x7f7f7f7fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1b);
}

// Row r of the result: a_r ^ (a_0 ^ a_1 ^ a_2 ^ a_3) ^ xtime(a_r ^ a_r+1),
// which is {02}a_r ^ {03}a_r+1 ^ a_r+2 ^ a_r+3.
__attribute__((always_inline)) constexpr uint32_t mix_column(uint32_t w) {
    uint32_t next = rotate_down(w, 8);  // row r holds a_r+1
    uint32_t all = w ^ next;
    all ^= rotate_down(all, 16);
    return w ^ all ^ xtime4(w ^ next);
}
static_assert(mix_column(0x455313dbu) == 0xbca14d8eu);  // column db 13 53 45 -> 8e 4d a1 bc

void mix_columns(uint8_t *state) {
    for (unsigned c = 0; c < 4; ++c) {
        store_column(state + 4 * c, mix_column(load_column(state + 4 * c)));
    }
}

// The premultiplication by {04}x^2 + {05}: a_r ^= {04}(a_r ^ a_r+2).
void inv_mix_columns(uint8_t *state) {
    for (unsigned c = 0; c < 4; ++c) {
        uint32_t w = load_column(state + 4 * c);
        w ^= xtime4(xtime4(w ^ rotate_down(w, 16)));
        store_column(state + 4 * c, mix_column(w));
    }
}

// FIPS 197 key expansion: 4 * (Nr + 1) words, the first Nk the key itself.
void key_expansion(AES_ctx *ctx, const uint8_t *key) {
    const unsigned nk = ctx->Nk;
    const unsigned total_words = 4 * (ctx->Nr + 1u);
    uint8_t *w = ctx->RoundKey;
    memcpy(w, key, 4 * nk);
    for (unsigned i = nk; i < total_words; ++i) {
        uint8_t temp[4];
        memcpy(temp, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = temp[0];  // RotWord, SubWord, then the round constant
            temp[0] = uint8_t(sbox[temp[1]] ^ rcon[i / nk]);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t &b : temp) {
                b = sbox[b];
            }
        }
        for (unsigned j = 0; j < 4; ++j) {
            w[4 * i + j] = uint8_t(w[4 * (i - nk) + j] ^ temp[j]);
        }
    }
}

} // namespace

void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_length, const uint8_t *iv) {
    memset(ctx, 0, sizeof(*ctx));
    if (!AES_key_length_valid(key_length)) {
        return;  // a schedule longer than RoundKey: refused, the context stays clear
    }
    ctx->KeyLength = uint8_t(key_length);
    ctx->Nk = uint8_t(key_length / 4);
    ctx->Nr = uint8_t(ctx->Nk + 6);
    key_expansion(ctx, key);
    AES_ctx_set_iv(ctx, iv);
}

void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv) {
    if (iv != nullptr) {
        memcpy(ctx->Iv, iv, AES_BLOCKLEN);
    } else {
        memset(ctx->Iv, 0, AES_BLOCKLEN);
    }
}

void AES_encrypt_block(const AES_ctx *ctx, uint8_t *block) {
    add_round_key(block, ctx->RoundKey);
    for (unsigned round = 1; round < ctx->Nr; ++round) {
        sub_bytes_shift_rows(block);
        mix_columns(block);
        add_round_key(block, ctx->RoundKey + AES_BLOCKLEN * round);
    }
    sub_bytes_shift_rows(block);
    add_round_key(block, ctx->RoundKey + AES_BLOCKLEN * ctx->Nr);
}

void AES_decrypt_block(const AES_ctx *ctx, uint8_t *block) {
    add_round_key(block, ctx->RoundKey + AES_BLOCKLEN * ctx->Nr);
    for (unsigned round = ctx->Nr - 1u; round > 0; --round) {
        inv_shift_rows_sub_bytes(block);
        add_round_key(block, ctx->RoundKey + AES_BLOCKLEN * round);
        inv_mix_columns(block);
    }
    inv_shift_rows_sub_bytes(block);
    add_round_key(block, ctx->RoundKey);
}
