// Single-precision float to text, in the e, f and g forms.
//
// The formatter finds the decimal exponent, produces a few significant digits,
// lays them out and reads the text back with the number parser: the first
// text that reads back as the same float (compared without the two mantissa
// bits the object word does not store) is kept; otherwise more digits are
// taken, up to 9, and past that the nearest text is printed. Requested digits
// beyond 9 are printed as zeros.
#pragma once

#include <cstddef>

#include "py/gkconfig.h"

// The precision that selects the shortest text reading back as the same float
// (general form, 6 to 9 significant digits, positional below 1e16).
constexpr int GK_FLOAT_REPR_PREC = 99;
// The smallest buffer gk_format_float accepts.
constexpr size_t GK_FORMAT_FLOAT_MIN_BUF = 19;

// Writes `f` into buf (NUL-terminated) and returns the length. `fmt` is one of
// e f g E F G (upper case also upper-cases "e", "inf" and "nan"); `prec` < 0
// means 6; `sign` is written before a non-negative value unless it is 0. A
// text that would not fit the buffer loses precision (f falls back to g).
int gk_format_float(gk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
