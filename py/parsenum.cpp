// Number literal parsing (see parsenum.h).
//
// Errors go through raise_number_error: a ValueError without a lexer, a
// SyntaxError carrying the source name and the token's line with one. Nothing
// is allocated except the result (and, for long integers, their digits).
#include "py/parsenum.h"

#include <bit>
#include <cmath>

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "supervisor/shared/translate/translate.h"
#include "py/unicode.h"

// Provided by the arbitrary-precision integer code: a heap int from the digits
// at *str (at most len bytes, "_" skipped), advancing *str past them. Until that
// code is linked in, the weak definition below raises.
gk_obj_t gk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// Provided by the complex type.
gk_obj_t gk_obj_new_complex(gk_float_t real, gk_float_t imag);

__attribute__((weak)) gk_obj_t gk_obj_new_int_from_str_len(const char **str, size_t len, bool neg,
                                                            unsigned int base) {
    gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("small int overflow"));
}

__attribute__((weak)) gk_obj_t gk_obj_new_complex(gk_float_t real, gk_float_t imag) {
    gk_raise_NotImplementedError(GK_ERROR_TEXT("complex values not supported"));
}

[[noreturn]] static void raise_number_error(gk_lexer_t *lex, gk_rom_error_text_t fmt, int arg) {
    if (lex == nullptr) {
        gk_raise_msg_varg(&gk_type_ValueError, fmt, arg);
    }
    gk_obj_t exc = gk_obj_new_exception_msg_varg(&gk_type_SyntaxError, fmt, arg);
    gk_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, GK_QSTRnull);
    nlr_raise(exc);
}

// ---------------------------------------------------------------------------
// Integers

size_t gk_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char c = (char)(str[1] | 0x20);
        int prefix_base = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (prefix_base != 0) {
            if (*base == 0 || *base == prefix_base) {
                *base = prefix_base;
                return 2;
            }
            return 0; // another base: the letter ends the digits (or is one)
        }
        if (*base == 0) {
            *base = 1; // a leading zero: only zeros may follow
            return 0;
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

static const char *skip_space(const char *str, const char *top) {
    while (str < top && unichar_isspace((uint8_t)*str)) {
        ++str;
    }
    return str;
}

// The value of a digit in bases up to 36, or 36 for anything else.
static int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = (char)(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 36;
}

// The end of the run of digits from str, or null when it has no digit or
// breaks the underscore rule: "_" only between two digits (or straight after
// a base prefix), one at a time.
static const char *digits_end_maybe(const char *str, const char *top, int base, bool after_prefix) {
    const char *start = str;
    bool underscore_allowed = after_prefix;
    bool after_underscore = false;
    for (; str < top; ++str) {
        if (*str == '_') {
            if (!underscore_allowed) {
                return nullptr;
            }
            underscore_allowed = false;
            after_underscore = true;
        } else if (digit_value(*str) < base) {
            underscore_allowed = true;
            after_underscore = false;
        } else {
            break;
        }
    }
    return str == start || after_underscore ? nullptr : str;
}

gk_obj_t gk_parse_num_integer(const char *str, size_t len, int base, gk_lexer_t *lex) {
    if (base != 0 && (base < 2 || base > 36)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q must be %d-%d"), GK_QSTR_base, 2, 36);
    }
    const char *top = str + len;
    str = skip_space(str, top);
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    size_t prefix = gk_parse_num_base(str, (size_t)(top - str), &base);
    str += prefix;

    const char *digits_start = str;
    const char *digits_end = digits_end_maybe(digits_start, top, base, prefix != 0);
    if (digits_end == nullptr || skip_space(digits_end, top) != top) {
        raise_number_error(lex, GK_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
    }
    int32_t value = 0;
    for (str = digits_start; str < digits_end; ++str) {
        if (*str == '_') {
            continue;
        }
        int32_t next;
        if (__builtin_mul_overflow(value, (int32_t)base, &next) ||
            __builtin_add_overflow(next, digit_value(*str), &next) || !GK_SMALL_INT_FITS(next)) {
            // Too long for a small int: the big-integer code parses it all.
            const char *p = digits_start;
            return gk_obj_new_int_from_str_len(&p, (size_t)(digits_end - digits_start), neg, (unsigned)base);
        }
        value = next;
    }
    return GK_OBJ_NEW_SMALL_INT(neg ? -value : value);
}

// ---------------------------------------------------------------------------
// Floats

// Correctly rounded single-precision bit patterns of 5^e for e = -64..55 (below
// -64 the power rounds to 0, above 55 it overflows). Generated with exact
// rational arithmetic; pinned so that no build depends on its libm powf.
static const uint32_t pow5_bits[] = {
    0x00000001, 0x00000007, 0x00000021, 0x000000a5, 0x00000337, 0x00001012, 0x00005059, 0x000191bc,
    0x0007d8ac, 0x00273b5d, 0x00c428d0, 0x01f53304, 0x03193fe3, 0x043f8fdb, 0x056f73d2, 0x0695a863,
    0x07bb127c, 0x08e9d71b, 0x0a122671, 0x0b36b00d, 0x0c645c11, 0x0d8eb98a, 0x0eb267ed, 0x0fdf01e8,
    0x110b6131, 0x122e397e, 0x1359c7dd, 0x14881cea, 0x15aa2425, 0x16d4ad2e, 0x1804ec3d, 0x1926274c,
    0x1a4fb11f, 0x1b81ceb3, 0x1ca24260, 0x1dcad2f8, 0x1efd87b6, 0x201e74d2, 0x21461206, 0x22779688,
    0x239abe15, 0x24c16d9a, 0x25f1c901, 0x27171da0, 0x283ce508, 0x296c1e4a, 0x2a9392ef, 0x2bb877aa,
    0x2ce69595, 0x2e101d7d, 0x2f3424dc, 0x30612e13, 0x318cbccc, 0x32afebff, 0x33dbe6ff, 0x3509705f,
    0x362bcc77, 0x3756bf95, 0x388637bd, 0x39a7c5ac, 0x3ad1b717, 0x3c03126f, 0x3d23d70a, 0x3e4ccccd,
    0x3f800000, 0x40a00000, 0x41c80000, 0x42fa0000, 0x441c4000, 0x45435000, 0x46742400, 0x47989680,
    0x48bebc20, 0x49ee6b28, 0x4b1502f9, 0x4c3a43b7, 0x4d68d4a5, 0x4e9184e7, 0x4fb5e621, 0x50e35fa9,
    0x520e1bca, 0x5331a2bc, 0x545e0b6b, 0x558ac723, 0x56ad78ec, 0x57d8d727, 0x59078678, 0x5a296816,
    0x5b53c21c, 0x5c845951, 0x5da56fa6, 0x5ececb8f, 0x60013f39, 0x61218f08, 0x6249f2ca, 0x637c6f7c,
    0x649dc5ae, 0x65c53719, 0x66f684df, 0x681a130c, 0x694097ce, 0x6a70bdc2, 0x6b967699, 0x6cbc1440,
    0x6deb1950, 0x6f12efd2, 0x7037abc6, 0x716596b8, 0x728f7e33, 0x73b35dc0, 0x74e0352f, 0x760c213e,
    0x772f298d, 0x785af3f0, 0x7988d876, 0x7aab0e94, 0x7bd5d239, 0x7d05a363, 0x7e270c3c, 0x7f50cf4b,
};

static constexpr int POW5_MIN_EXP = -64;
static constexpr int POW5_MAX_EXP = 55;
static_assert(sizeof(pow5_bits) / sizeof(pow5_bits[0]) == POW5_MAX_EXP - POW5_MIN_EXP + 1);

// 5^e as the correctly rounded float (0 below the table, infinity above).
static gk_float_t pow5f(int e) {
    if (e < POW5_MIN_EXP) {
        return 0.0f;
    }
    if (e > POW5_MAX_EXP) {
        return INFINITY;
    }
    return std::bit_cast<gk_float_t>(pow5_bits[e - POW5_MIN_EXP]);
}

gk_float_t gk_decimal_exp(gk_float_t num, int dec_exp) {
    if (dec_exp == 0 || num == 0.0f) {
        return num;
    }
    // 10^e = 2^e * 5^e: the power of two is exact (short of over/underflow).
    num = ldexpf(num, dec_exp);
    if (dec_exp >= -10 && dec_exp <= -1) {
        // 5^1 .. 5^10 are exact floats: divide rather than multiply by an
        // inexact reciprocal.
        return num / pow5f(-dec_exp);
    }
    return num * pow5f(dec_exp);
}

const char *gk_parse_float_internal(const char *str, size_t len, gk_float_t *result) {
    // Keep mantissa * 10 + 9 within 32 bits.
    constexpr uint32_t DEC_VAL_MAX = 0x19999998u;
    constexpr int32_t EXP_VAL_MAX = 107374181;
    enum class part_t { integer, fraction, exponent };

    const char *top = str + len;
    part_t part = part_t::integer;
    uint32_t dec_val = 0;
    int32_t exp_val = 0;
    bool exp_neg = false;
    int64_t exp_extra = 0;
    size_t zeros_integer = 0;  // deferred digits of the integer part
    size_t zeros_fraction = 0; // deferred digits of the fraction part

    const char *start = str;
    bool have_mantissa_digit = false;
    bool have_exp_digit = false;
    // "_" only between two digits, one at a time.
    bool after_digit = false;
    bool after_underscore = false;
    for (; str < top; ++str) {
        char c = *str;
        if (c == '_') {
            if (!after_digit) {
                return nullptr;
            }
            after_digit = false;
            after_underscore = true;
            continue;
        }
        bool is_digit = c >= '0' && c <= '9';
        if (after_underscore && !is_digit) {
            return nullptr;
        }
        after_underscore = false;
        after_digit = is_digit;
        if (is_digit) {
            unsigned dig = (unsigned)(c - '0');
            if (part == part_t::exponent) {
                have_exp_digit = true;
            } else {
                have_mantissa_digit = true;
            }
            if (part == part_t::exponent) {
                if (exp_val < EXP_VAL_MAX) {
                    exp_val = exp_val * 10 + (int32_t)dig;
                }
            } else if (dig == 0 || dec_val >= DEC_VAL_MAX) {
                // Zeros wait until a non-zero digit shows they matter; digits
                // beyond the mantissa's capacity are truncated.
                if (part == part_t::integer) {
                    zeros_integer += 1;
                } else {
                    zeros_fraction += 1;
                }
            } else {
                for (; zeros_integer != 0; --zeros_integer) {
                    if (dec_val < DEC_VAL_MAX) {
                        dec_val *= 10;
                    } else {
                        exp_extra += 1;
                    }
                }
                for (; zeros_fraction != 0; --zeros_fraction) {
                    if (dec_val < DEC_VAL_MAX) {
                        dec_val *= 10;
                        exp_extra -= 1;
                    }
                }
                if (dec_val < DEC_VAL_MAX) {
                    dec_val = dec_val * 10 + dig;
                    if (part == part_t::fraction) {
                        exp_extra -= 1;
                    }
                } else if (part == part_t::integer) {
                    exp_extra += 1;
                }
            }
        } else if (part == part_t::integer && c == '.') {
            part = part_t::fraction;
        } else if (part != part_t::exponent && (c | 0x20) == 'e') {
            part = part_t::exponent;
            if (str + 1 < top && (str[1] == '+' || str[1] == '-')) {
                exp_neg = str[1] == '-';
                ++str;
            }
        } else {
            break;
        }
    }
    if (after_underscore) {
        return nullptr;
    }
    if (str != start && !have_mantissa_digit) {
        return nullptr; // ".", "e5": no digit before the exponent
    }
    if (part == part_t::exponent && !have_exp_digit) {
        return nullptr; // nothing after "e" or its sign
    }

    int64_t exp = (exp_neg ? -(int64_t)exp_val : (int64_t)exp_val) + exp_extra + (int64_t)zeros_integer;
    // Far beyond any float's range either way; keeps the int conversion exact.
    if (exp > 100000) {
        exp = 100000;
    } else if (exp < -100000) {
        exp = -100000;
    }
    *result = gk_decimal_exp((gk_float_t)dec_val, (int)exp);
    return str;
}

// Case-insensitive match of an ASCII word.
static bool match_word(const char *str, const char *top, const char *word, size_t n) {
    if ((size_t)(top - str) < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((str[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

gk_obj_t gk_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, gk_lexer_t *lex) {
    const char *top = str + len;
    gk_float_t dec_real = 0.0f;
    bool have_real = false;

    for (;;) {
        str = skip_space(str, top);
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
        }
        const char *start = str;
        gk_float_t value;
        if (match_word(str, top, "inf", 3)) {
            value = INFINITY;
            str += 3;
            if (match_word(str, top, "inity", 5)) {
                str += 5;
            }
        } else if (match_word(str, top, "nan", 3)) {
            value = NAN;
            str += 3;
        } else {
            str = gk_parse_float_internal(str, (size_t)(top - str), &value);
            if (str == nullptr) {
                goto invalid;
            }
        }
        bool imag = false;
        if (allow_imag && str < top && (*str | 0x20) == 'j') {
            if (str == start) {
                value = 1.0f; // "j" alone is 1j
            }
            ++str;
            imag = true;
        }
        if (str == start) {
            goto invalid;
        }
        if (neg) {
            value = std::bit_cast<gk_float_t>(std::bit_cast<uint32_t>(value) ^ 0x80000000u);
        }
        str = skip_space(str, top);

        if (str == top) {
            if (have_real && !imag) {
                goto invalid; // a second part must be imaginary
            }
            if (!imag && !force_complex) {
                return gk_obj_new_float(value);
            }
            if (have_real) {
                return gk_obj_new_complex(dec_real, value);
            }
            return imag ? gk_obj_new_complex(0.0f, value) : gk_obj_new_complex(value, 0.0f);
        }
        if (force_complex && !have_real && !imag) {
            dec_real = value;
            have_real = true;
            continue;
        }
        goto invalid;
    }

invalid:
    raise_number_error(lex, GK_ERROR_TEXT("invalid syntax for number"), 0);
}
