// The int type: small integers in the word, arbitrary precision on the heap.
//
// Values from GK_SMALL_INT_MIN to GK_SMALL_INT_MAX live in the object word;
// larger ones are gk_obj_int_t records holding an mpz number. Results of
// arithmetic are narrowed back to small ints whenever they fit, but the
// from_ll/from_ull constructors always make a heap record, so every operation
// accepts heap records holding small values too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/mpz.h"
#include "py/obj.h"

struct gk_obj_int_t {
    gk_obj_base_t base;
    mpz_t mpz;
};

// An int from a machine integer: small when it fits.
gk_obj_t gk_obj_new_int(gk_int_t value);
gk_obj_t gk_obj_new_int_from_uint(gk_uint_t value);
// Always a heap int.
gk_obj_t gk_obj_new_int_from_ll(long long value);
gk_obj_t gk_obj_new_int_from_ull(unsigned long long value);
// An int from a 64-bit value: small when it fits.
gk_obj_t gk_obj_new_int_from_int64(int64_t value);
gk_obj_t gk_obj_new_int_from_uint64(uint64_t value);
// An int from a float, truncated toward zero; raises for inf and nan.
gk_obj_t gk_obj_new_int_from_float(gk_float_t value);
// A heap int from the digits at *str (at most len bytes, "_" skipped),
// advancing *str past them.
gk_obj_t gk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);

// The value of an int object; raises OverflowError if it does not fit a word.
gk_int_t gk_obj_int_get_checked(gk_obj_t self);
// The value of an int object (small or heap) in 64 bits; false when it needs
// more.
[[nodiscard]] bool gk_obj_int_get_int64_maybe(gk_obj_t self, int64_t *value);
// The low 32 bits of the magnitude with the sign applied (no error).
gk_int_t gk_obj_int_get_truncated(gk_obj_t self);
int gk_obj_int_sign(gk_obj_t self);
gk_float_t gk_obj_int_as_float(gk_obj_t self);
gk_float_t gk_obj_int_as_float_impl(gk_obj_t self);

// Characters needed to print a num_bits magnitude in base (2 to 16).
size_t gk_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// Text of an int in base with prefix, digit case base_char ('a' or 'A') and
// grouping character comma (0: none). Returns a pointer into *buf, which is
// replaced by a heap buffer (and *buf_size updated) when too small; the
// length goes to *fmt_size.
char *gk_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, gk_obj_t self, int base,
                           const char *prefix, char base_char, char comma);

// Bits of the result of lhs ** rhs or lhs << rhs (op POWER or LSHIFT, two
// ints), at least: UINT64_MAX past 64 bits, 0 for a negative rhs (whose
// result is a float or an error).
uint64_t gk_obj_int_result_bits(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);

// pow(base, exp, mod) on ints.
gk_obj_t gk_obj_int_pow3(gk_obj_t base, gk_obj_t exp, gk_obj_t mod);

gk_obj_t gk_obj_int_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);
gk_obj_t gk_obj_int_unary_op(gk_unary_op_t op, gk_obj_t o);
void gk_obj_int_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind);

// Floor quotient and floor remainder of small values (divisor never 0).
gk_int_t gk_small_int_floor_divide(gk_int_t num, gk_int_t denom);
gk_int_t gk_small_int_modulo(gk_int_t dividend, gk_int_t divisor);
