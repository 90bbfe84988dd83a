// Number texts to objects: integers in every base, single-precision floats and
// complex numbers.
//
// The same routines serve source literals (called with the lexer, so that an
// error is a SyntaxError located at the current token) and the run-time
// constructors int(), float() and complex() (no lexer: ValueError). Integers
// are accumulated in 32 bits while they fit a small int; longer ones are
// handed to the arbitrary-precision code. A float text reads as the
// single-precision float nearest to its exact decimal value (ties to even),
// decided by exact integer arithmetic, so every build gets the same bits; the
// float object then keeps that float less its two lowest mantissa bits.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct gk_lexer_t;

// Prefix handling: the number of prefix characters to skip (0 or 2) and, in
// `*base`, the effective base; base 0 with a leading "0" and no prefix letter
// becomes 1 (only zeros allowed, so 012 is rejected and 00 accepted).
size_t gk_parse_num_base(const char *str, size_t len, int *base);

// An int from text; `base` 0 detects the base from the prefix, else 2 to 36.
gk_obj_t gk_parse_num_integer(const char *str, size_t len, int base, gk_lexer_t *lex);

// A float, or with `allow_imag`/`force_complex` a complex number, from text.
gk_obj_t gk_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, gk_lexer_t *lex);

// The float at the start of `str`, correctly rounded: returns the first
// character not consumed, or null for a malformed exponent ("1e", "1e+").
const char *gk_parse_float_internal(const char *str, size_t len, gk_float_t *result);

// num * 10^dec_exp in single precision: 2^dec_exp exactly, then a correctly
// rounded power of five (so within a few units of the exact product).
gk_float_t gk_decimal_exp(gk_float_t num, int dec_exp);
