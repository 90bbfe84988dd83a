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

// ---------------------------------------------------------------------------
// Correct rounding. A decimal D × 10^q is rounded to the nearest float (ties
// to even). For up to 19 digits the 64 high bits of D times a pinned 64-bit
// power of ten are within two units of the value, which decides the rounding
// unless they lie next to a halfway point between two floats. Otherwise
// (such near-ties, and longer texts) exact integer comparisons with the
// halfway points move the product's float to the one whose two halfway
// points enclose the value: D × 10^q against (2m + 1) × 2^(e − 1) is compared
// as D × 5^q against (2m + 1) × 5^−q (whichever power is whole), with the
// powers of two moved to one side as a shift.

namespace {

// The decimal expansion of a point halfway between two adjacent floats has at
// most 113 significant digits (the longest lies between the two largest
// subnormals), so the first 113 digits of a text and whether any later digit
// is non-zero decide its rounding: no halfway point can lie strictly between
// the truncated value and the full one.
constexpr int MAX_SIGNIFICANT_DIGITS = 120;
// Up to this many significant digits are also gathered into one integer while
// scanning, which covers most texts.
constexpr int WIDE_DIGITS = 19;

// The significant digits D of a text: `count` of them from the first non-zero
// one at `first` (with "." and "_" in between), the last of them non-zero.
struct decimal_digits_t {
    const char *first;
    size_t count;
    uint64_t wide; // D itself when count <= WIDE_DIGITS
    uint64_t lead; // the first WIDE_DIGITS digits when count > WIDE_DIGITS
};

// 10^q for q = POW10_MIN_EXP..POW10_MAX_EXP (every power a float text in
// range can need with up to 19 digits) as a 64-bit mantissa with its top bit
// set, rounded down: 10^q = (m + ε) × 2^(floor(log2 10^q) − 63), 0 <= ε < 1.
// Generated with exact rational arithmetic.
const uint64_t pow10_mantissa[] = {
    0xa87fea27a539e9a5ull, 0xd29fe4b18e88640eull, 0x83a3eeeef9153e89ull, 0xa48ceaaab75a8e2bull,
    0xcdb02555653131b6ull, 0x808e17555f3ebf11ull, 0xa0b19d2ab70e6ed6ull, 0xc8de047564d20a8bull,
    0xfb158592be068d2eull, 0x9ced737bb6c4183dull, 0xc428d05aa4751e4cull, 0xf53304714d9265dfull,
    0x993fe2c6d07b7fabull, 0xbf8fdb78849a5f96ull, 0xef73d256a5c0f77cull, 0x95a8637627989aadull,
    0xbb127c53b17ec159ull, 0xe9d71b689dde71afull, 0x9226712162ab070dull, 0xb6b00d69bb55c8d1ull,
    0xe45c10c42a2b3b05ull, 0x8eb98a7a9a5b04e3ull, 0xb267ed1940f1c61cull, 0xdf01e85f912e37a3ull,
    0x8b61313bbabce2c6ull, 0xae397d8aa96c1b77ull, 0xd9c7dced53c72255ull, 0x881cea14545c7575ull,
    0xaa242499697392d2ull, 0xd4ad2dbfc3d07787ull, 0x84ec3c97da624ab4ull, 0xa6274bbdd0fadd61ull,
    0xcfb11ead453994baull, 0x81ceb32c4b43fcf4ull, 0xa2425ff75e14fc31ull, 0xcad2f7f5359a3b3eull,
    0xfd87b5f28300ca0dull, 0x9e74d1b791e07e48ull, 0xc612062576589ddaull, 0xf79687aed3eec551ull,
    0x9abe14cd44753b52ull, 0xc16d9a0095928a27ull, 0xf1c90080baf72cb1ull, 0x971da05074da7beeull,
    0xbce5086492111aeaull, 0xec1e4a7db69561a5ull, 0x9392ee8e921d5d07ull, 0xb877aa3236a4b449ull,
    0xe69594bec44de15bull, 0x901d7cf73ab0acd9ull, 0xb424dc35095cd80full, 0xe12e13424bb40e13ull,
    0x8cbccc096f5088cbull, 0xafebff0bcb24aafeull, 0xdbe6fecebdedd5beull, 0x89705f4136b4a597ull,
    0xabcc77118461cefcull, 0xd6bf94d5e57a42bcull, 0x8637bd05af6c69b5ull, 0xa7c5ac471b478423ull,
    0xd1b71758e219652bull, 0x83126e978d4fdf3bull, 0xa3d70a3d70a3d70aull, 0xccccccccccccccccull,
    0x8000000000000000ull, 0xa000000000000000ull, 0xc800000000000000ull, 0xfa00000000000000ull,
    0x9c40000000000000ull, 0xc350000000000000ull, 0xf424000000000000ull, 0x9896800000000000ull,
    0xbebc200000000000ull, 0xee6b280000000000ull, 0x9502f90000000000ull, 0xba43b74000000000ull,
    0xe8d4a51000000000ull, 0x9184e72a00000000ull, 0xb5e620f480000000ull, 0xe35fa931a0000000ull,
    0x8e1bc9bf04000000ull, 0xb1a2bc2ec5000000ull, 0xde0b6b3a76400000ull, 0x8ac7230489e80000ull,
    0xad78ebc5ac620000ull, 0xd8d726b7177a8000ull, 0x878678326eac9000ull, 0xa968163f0a57b400ull,
    0xd3c21bcecceda100ull, 0x84595161401484a0ull, 0xa56fa5b99019a5c8ull, 0xcecb8f27f4200f3aull,
    0x813f3978f8940984ull, 0xa18f07d736b90be5ull, 0xc9f2c9cd04674edeull, 0xfc6f7c4045812296ull,
    0x9dc5ada82b70b59dull, 0xc5371912364ce305ull, 0xf684df56c3e01bc6ull, 0x9a130b963a6c115cull,
    0xc097ce7bc90715b3ull, 0xf0bdc21abb48db20ull, 0x96769950b50d88f4ull, 0xbc143fa4e250eb31ull,
};
constexpr int POW10_MIN_EXP = -64;
constexpr int POW10_MAX_EXP = 39;
static_assert(sizeof(pow10_mantissa) / sizeof(pow10_mantissa[0]) == POW10_MAX_EXP - POW10_MIN_EXP + 1);

// floor(log2 10^q) for |q| <= 1233.
constexpr int floor_log2_pow10(int q) {
    return (q * 217706) >> 16;
}
static_assert(floor_log2_pow10(-64) == -213 && floor_log2_pow10(-1) == -4 && floor_log2_pow10(39) == 129);

// The high 64 bits of a × b.
uint64_t mul_high64(uint64_t a, uint64_t b) {
    uint64_t a_lo = (uint32_t)a, a_hi = a >> 32, b_lo = (uint32_t)b, b_hi = b >> 32;
    uint64_t lo_lo = a_lo * b_lo;
    uint64_t hi_lo = a_hi * b_lo;
    uint64_t lo_hi = a_lo * b_hi;
    uint64_t cross = (lo_lo >> 32) + (uint32_t)hi_lo + (uint32_t)lo_hi;
    return a_hi * b_hi + (hi_lo >> 32) + (lo_hi >> 32) + (cross >> 32);
}

// The float nearest to d × 10^q (d > 0, q in the table) from a 64-bit product
// within two units of its last place: the bits in *bits, and true when the
// product is far enough from a halfway point to decide the rounding (the
// bits are otherwise those of one of the two floats next to the value).
bool nearest_from_product(uint64_t d, int q, uint32_t *bits) {
    int lz = __builtin_clzll(d);
    uint64_t hi = mul_high64(d << lz, pow10_mantissa[q - POW10_MIN_EXP]);
    // value = [hi, hi + 2) × 2^t; hi >= 2^62.
    int t = floor_log2_pow10(q) + 1 - lz;
    int top = (int)(hi >> 63) + 62;
    int drop = top - 23;            // keep 24 bits
    if (drop + t < -149) {
        drop = -149 - t;            // a subnormal keeps fewer
    }
    if (drop > 63) {
        *bits = 0;
        return false;
    }
    uint64_t m = hi >> drop;
    uint64_t rest = hi & ((1ull << drop) - 1);
    uint64_t half = 1ull << (drop - 1);
    bool decided = rest > half || rest + 2 <= half;
    if (rest > half) {
        m += 1;
        if (m == 1u << 24) {
            m >>= 1;
            drop += 1;
        }
    }
    // m × 2^(drop + t): a subnormal m (below 2^23) has drop + t = −149.
    int64_t b = ((int64_t)(drop + t + 149) << 23) + (int64_t)m;
    *bits = b >= 0x7f800000 ? 0x7f800000u : (uint32_t)b;
    return decided;
}

// Unsigned integers of up to BIG_LIMBS 32-bit limbs, least significant first.
// The largest operand is below 2^700: 120 digits (< 2^399) shifted by at most
// 150 places, or a 25-bit odd mantissa times 5^165 (< 2^409) shifted by at
// most 270.
constexpr int BIG_LIMBS = 24;

struct big_t {
    uint32_t limb[BIG_LIMBS];
    int len;
};

void big_set(big_t *b, uint64_t v) {
    b->limb[0] = (uint32_t)v;
    b->limb[1] = (uint32_t)(v >> 32);
    b->len = b->limb[1] != 0 ? 2 : b->limb[0] != 0 ? 1 : 0;
}

void big_copy(big_t *to, const big_t *from) {
    to->len = from->len;
    for (int i = 0; i < from->len; ++i) {
        to->limb[i] = from->limb[i];
    }
}

// b = b * mul + add.
void big_mul_add(big_t *b, uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (int i = 0; i < b->len; ++i) {
        uint64_t t = (uint64_t)b->limb[i] * mul + carry;
        b->limb[i] = (uint32_t)t;
        carry = t >> 32;
    }
    if (carry != 0) {
        GK_ASSERT(b->len < BIG_LIMBS);
        b->limb[b->len++] = (uint32_t)carry;
    }
}

void big_mul_pow5(big_t *b, int k) {
    constexpr uint32_t POW5_13 = 1220703125; // the largest power of 5 in 32 bits
    for (; k >= 13; k -= 13) {
        big_mul_add(b, POW5_13, 0);
    }
    uint32_t p = 1;
    for (; k > 0; --k) {
        p *= 5;
    }
    big_mul_add(b, p, 0);
}

void big_shift_left(big_t *b, int bits) {
    if (b->len == 0 || bits == 0) {
        return;
    }
    int words = bits / 32;
    int rest = bits % 32;
    GK_ASSERT(b->len + words + 1 <= BIG_LIMBS);
    b->limb[b->len + words] = 0;
    for (int i = b->len - 1; i >= 0; --i) {
        uint32_t v = b->limb[i];
        if (rest != 0) {
            b->limb[i + words + 1] |= v >> (32 - rest);
        }
        b->limb[i + words] = rest != 0 ? v << rest : v;
    }
    for (int i = 0; i < words; ++i) {
        b->limb[i] = 0;
    }
    b->len += words + 1;
    while (b->len > 0 && b->limb[b->len - 1] == 0) {
        --b->len;
    }
}

int big_compare(const big_t *a, const big_t *b) {
    if (a->len != b->len) {
        return a->len < b->len ? -1 : 1;
    }
    for (int i = a->len - 1; i >= 0; --i) {
        if (a->limb[i] != b->limb[i]) {
            return a->limb[i] < b->limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// The value as the exact comparison sees it.
struct exact_decimal_t {
    big_t scaled_digits;    // D × 5^max(q, 0)
    big_t pow5;             // 5^max(−q, 0)
    int q;
    bool truncated_nonzero; // non-zero digits beyond those in D
};

// The sign of value − (point halfway between the float of `bits` and the next
// one up). Infinity's bits count as 2^128, so the last halfway point is the
// overflow threshold.
int compare_with_halfway(const exact_decimal_t &x, uint32_t bits) {
    uint32_t field = bits >> 23;
    uint32_t m = bits & 0x7fffff;
    int e = -149;
    if (field != 0) {
        m |= 0x800000;
        e = (int)field - 150;
    }
    // halfway = (2m + 1) × 2^(e − 1)
    big_t left, right;
    big_copy(&left, &x.scaled_digits);
    big_copy(&right, &x.pow5);
    big_mul_add(&right, 2 * m + 1, 0);
    int shift = x.q - (e - 1);
    if (shift > 0) {
        big_shift_left(&left, shift);
    } else {
        big_shift_left(&right, -shift);
    }
    int c = big_compare(&left, &right);
    return c == 0 && x.truncated_nonzero ? 1 : c;
}

// D of a text longer than WIDE_DIGITS digits, read again from the text: at
// most MAX_SIGNIFICANT_DIGITS of them, with *q raised by those dropped.
void long_digits(exact_decimal_t *x, const decimal_digits_t &d, int *q) {
    big_set(&x->scaled_digits, 0);
    size_t keep = d.count < MAX_SIGNIFICANT_DIGITS ? d.count : MAX_SIGNIFICANT_DIGITS;
    size_t kept = 0;
    const char *p = d.first;
    while (kept < keep) {
        uint32_t chunk = 0, scale = 1;
        for (int j = 0; j < 9 && kept < keep; ++p) {
            if (*p >= '0' && *p <= '9') {
                chunk = chunk * 10 + (uint32_t)(*p - '0');
                scale *= 10;
                ++j;
                ++kept;
            }
        }
        big_mul_add(&x->scaled_digits, scale, chunk);
    }
    *q += (int)(d.count - kept);
    // The last significant digit is non-zero, so any dropped digits add to
    // the value.
    x->truncated_nonzero = kept < d.count;
}

constexpr gk_float_t EXACT_POW10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The float nearest to D × 10^q (D > 0).
gk_float_t round_decimal(const decimal_digits_t &d, int64_t q64) {
    // value < 10^(count + q): at most 10^−46, below half the least subnormal
    // (2^−150 ≈ 7.0e−46); or value >= 10^(count + q − 1) >= 10^39, beyond the
    // largest float.
    if ((int64_t)d.count + q64 < -45) {
        return 0.0f;
    }
    if ((int64_t)d.count + q64 > 39) {
        return INFINITY;
    }
    int q = (int)q64;
    bool wide = d.count <= WIDE_DIGITS;
    // One exactly representable operand each way: a single rounding.
    if (wide && d.wide <= (1u << 24) && q >= -10 && q <= 10) {
        gk_float_t f = (gk_float_t)(uint32_t)d.wide;
        return q >= 0 ? f * EXACT_POW10[q] : f / EXACT_POW10[-q];
    }

    uint32_t bits;
    if (wide) {
        if (nearest_from_product(d.wide, q, &bits)) {
            return std::bit_cast<gk_float_t>(bits);
        }
    } else {
        (void)nearest_from_product(d.lead, q + (int)(d.count - WIDE_DIGITS), &bits);
    }

    // Too close to a halfway point, or more digits than the product took:
    // the exact comparisons decide, starting from the product's float.
    exact_decimal_t x;
    if (wide) {
        big_set(&x.scaled_digits, d.wide);
        x.truncated_nonzero = false;
    } else {
        long_digits(&x, d, &q);
    }
    x.q = q;
    big_set(&x.pow5, 1);
    if (q > 0) {
        big_mul_pow5(&x.scaled_digits, q);
    } else {
        big_mul_pow5(&x.pow5, -q);
    }
    constexpr uint32_t INFINITY_BITS = 0x7f800000u;
    for (;;) {
        if (bits < INFINITY_BITS) {
            int c = compare_with_halfway(x, bits);
            if (c > 0 || (c == 0 && (bits & 1))) {
                ++bits;
                continue;
            }
        }
        if (bits > 0) {
            int c = compare_with_halfway(x, bits - 1);
            if (c < 0 || (c == 0 && (bits & 1))) {
                --bits;
                continue;
            }
        }
        return std::bit_cast<gk_float_t>(bits);
    }
}

} // namespace

const char *gk_parse_float_internal(const char *str, size_t len, gk_float_t *result) {
    constexpr int32_t EXP_VAL_MAX = 107374181;
    enum class part_t { integer, fraction, exponent };

    const char *top = str + len;
    part_t part = part_t::integer;
    decimal_digits_t digits = {nullptr, 0, 0, 0};
    size_t count = 0;       // significant digits so far
    uint64_t wide = 0;      // the first of them (up to WIDE_DIGITS) as an integer
    size_t fraction_digits = 0;
    int32_t exp_val = 0;
    bool exp_neg = false;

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
            uint32_t dig = (uint32_t)(c - '0');
            if (part == part_t::exponent) {
                have_exp_digit = true;
                // Beyond this the value is 0 or infinity anyway.
                if (exp_val < EXP_VAL_MAX) {
                    exp_val = exp_val * 10 + (int32_t)dig;
                }
                continue;
            }
            have_mantissa_digit = true;
            fraction_digits += part == part_t::fraction;
            if (count == 0) {
                if (dig == 0) {
                    continue; // a leading zero
                }
                digits.first = str;
            }
            if (++count <= WIDE_DIGITS) {
                wide = wide * 10 + dig;
                if (count == WIDE_DIGITS) {
                    digits.lead = wide;
                }
            }
            if (dig != 0) {
                // Zeros after the last non-zero digit only scale the value.
                digits.count = count;
                digits.wide = wide;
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
    if (digits.count == 0) {
        *result = 0.0f;
        return str;
    }
    // All the digits are D × 10^(count − D's count) and stand for that times
    // 10^(exponent − fraction digits).
    int64_t exp = (exp_neg ? -(int64_t)exp_val : (int64_t)exp_val) - (int64_t)fraction_digits +
                  (int64_t)(count - digits.count);
    *result = round_decimal(digits, exp);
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
