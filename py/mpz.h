// Arbitrary-precision integers: sign and magnitude in 16-bit digits.
//
// An mpz_t holds `len` significant digits, least significant first, in an
// array of `alloc` digits; the top digit is never 0, zero is len 0 with neg 0.
// A `fixed_dig` array belongs to the caller (a stack buffer) and is never
// grown or freed. Every routine takes its destination first; the "_inpl"
// routines accept a destination that is also an operand. Bitwise operations
// act on the infinite two's-complement form of negative values, shifts right
// round toward minus infinity and division floors, as Python's do. Digit
// arrays come from the collected heap; growth may raise MemoryError, which
// leaves every operand but a caller-owned destination unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr unsigned MPZ_DBL_DIG_SIZE = 32;
constexpr mpz_dig_t MPZ_DIG_MASK = 0xffff;
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
};

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, gk_int_t value);
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, gk_int_t value);
void mpz_deinit(mpz_t *z);

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, gk_int_t value);
void mpz_set_from_ll(mpz_t *z, long long value, bool is_signed);
// For a finite float whose magnitude is at least 2^30 (exact).
void mpz_set_from_float(mpz_t *z, gk_float_t value);
// Digits in `base` (2 to 36; "_" is skipped); returns the characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// An unsigned magnitude from bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

[[nodiscard]] mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

// -1, 0 or 1 as lhs is less than, equal to or greater than rhs.
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);
inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t count);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t count);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// A non-negative exponent; a negative one gives 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp);
// base ** exp floor-modulo mod (mod not zero, exp not negative).
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp, const mpz_t *mod);
// The inverse of base modulo |mod| (mod not zero), from 0 to |mod| - 1, into
// dest; false (dest unchanged) when base and mod have a common divisor.
[[nodiscard]] bool mpz_invert_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *mod);
// Floor quotient and remainder (the sign of rhs); rhs must not be zero.
// Either destination may be null when that result is not wanted.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);
// The floor quotient lhs // rhs when the top digits of both settle it
// without a full division: a quotient below 2^17 whose remainder is plainly
// not zero (rhs of three digits or more). False when they do not.
[[nodiscard]] bool mpz_floordiv_from_top(const mpz_t *lhs, const mpz_t *rhs, gk_int_t *value);

// The low 32 bits of the magnitude with the sign applied.
gk_int_t mpz_hash(const mpz_t *z);
// The value if its magnitude is below 2^31.
[[nodiscard]] bool mpz_as_int_checked(const mpz_t *z, gk_int_t *value);
// The value in `len` bytes, two's complement when negative; false if it does
// not fit (with as_signed, the top bit written must also match the sign).
[[nodiscard]] bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
gk_float_t mpz_as_float(const mpz_t *z);
// Text in `base` (2 to 36) into str, which must hold mpz_as_str_size bytes;
// returns the length (the text is NUL-terminated).
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str);
size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma);

// Digit-array helpers: lengths in digits; results stripped of leading zeros.
size_t mpn_add(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
size_t mpn_sub(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
size_t mpn_shr(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t count);
size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len);
