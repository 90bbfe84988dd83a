// Float formatting (see formatfloat.h).
//
// Digits are computed from the float widened to double: the mantissa for n
// significant digits is round-half-even(value * 10^(n - e - 1)), which for a
// 24-bit value and n <= 9 is the nearest n-digit decimal. The candidate (and,
// as only the stored bits of the word have to match, its two neighbours) is
// laid out exactly as it will be printed and parsed back; the text that reads
// back is final. Only the layout ever touches the caller's buffer, and every form is
// sized against it before it is written.
#include "py/formatfloat.h"

#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "py/parsenum.h"

namespace {

constexpr int MAX_DIGITS = 9; // significant digits that a float can need
constexpr int START_DIGITS = 6;
constexpr int REPR_POSITIONAL_LIMIT = 16;
constexpr int WORK_SIZE = 64;

// 10^k for 0 <= k <= 22 is exact in double.
constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// value * 10^k with at most three roundings (float inputs are far from the
// ties where that could matter for 9 digits).
constexpr double scale_pow10(double value, int k) {
    while (k > 22) {
        value *= exact_pow10[22];
        k -= 22;
    }
    while (k < -22) {
        value /= exact_pow10[22];
        k += 22;
    }
    return k >= 0 ? value * exact_pow10[k] : value / exact_pow10[-k];
}

// scale_pow10(1.0, e) for every e a float's decimal exponent can need and
// one above (the least subnormal is 1.4e-45, the largest float 3.4e38),
// worked out when compiling by the same function.
constexpr int POW10_TABLE_MIN = -46;
constexpr int POW10_TABLE_MAX = 39;
struct pow10_table_t {
    double at[POW10_TABLE_MAX - POW10_TABLE_MIN + 1];
};
constexpr pow10_table_t make_pow10_table() {
    pow10_table_t t{};
    for (int e = POW10_TABLE_MIN; e <= POW10_TABLE_MAX; ++e) {
        t.at[e - POW10_TABLE_MIN] = scale_pow10(1.0, e);
    }
    return t;
}
constexpr pow10_table_t pow10_table = make_pow10_table();

// The decimal exponent: 10^e <= value < 10^(e+1) (10^e as scale_pow10 gives
// it), for a finite float value > 0 widened to double. The estimate from
// the binary exponent is at most one off; the table settles it.
int decimal_exponent(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    int bin_exp = (int)((bits >> 52) & 0x7ff) - 1023; // 2^bin_exp <= value < 2^(bin_exp + 1)
    int e = (bin_exp * 1233) >> 12;                    // floor(bin_exp * log10(2)), or one below
    if (e < POW10_TABLE_MIN) {
        e = POW10_TABLE_MIN;
    }
    while (e > POW10_TABLE_MIN && pow10_table.at[e - POW10_TABLE_MIN] > value) {
        --e;
    }
    while (e + 1 <= POW10_TABLE_MAX && pow10_table.at[e + 1 - POW10_TABLE_MIN] <= value) {
        ++e;
    }
    return e;
}

bool same_stored_float(gk_float_t a, gk_float_t b) {
    return (std::bit_cast<uint32_t>(a) & ~3u) == (std::bit_cast<uint32_t>(b) & ~3u);
}

struct layout_t {
    char mode;          // 'e', 'f' or 'g' (lower case)
    bool upper;
    int prec;           // fraction digits (e, f) or significant digits (g)
    int positional_limit; // g: positional while e < this
};

// Appends an exponent: "e", its sign and at least two digits.
char *put_exponent(char *out, int e, bool upper) {
    *out++ = upper ? 'E' : 'e';
    *out++ = e < 0 ? '-' : '+';
    unsigned magnitude = (unsigned)(e < 0 ? -e : e);
    if (magnitude >= 100) {
        *out++ = char('0' + magnitude / 100);
        magnitude %= 100;
    }
    *out++ = char('0' + magnitude / 10);
    *out++ = char('0' + magnitude % 10);
    return out;
}

// Removes trailing zeros after a point, then a bare point.
char *strip_fraction(char *start, char *end) {
    if (std::memchr(start, '.', (size_t)(end - start)) == nullptr) {
        return end;
    }
    while (end[-1] == '0') {
        --end;
    }
    if (end[-1] == '.') {
        --end;
    }
    return end;
}

// Lays out `count` significant digits (the rest of the form is zeros) with
// decimal exponent e; for f mode the digits end at the last fraction place.
// Returns the length written to out (no terminator).
int layout_digits(char *out, const char *digits, int count, int e, const layout_t &form) {
    char *p = out;
    if (form.mode == 'f') {
        // digits are round(value * 10^prec); pad on the left to one integer digit.
        int lead = form.prec + 1 - count;
        int total = count;
        if (lead > 0) {
            total += lead;
        } else {
            lead = 0;
        }
        int int_digits = total - form.prec;
        for (int i = 0; i < total; ++i) {
            if (i == int_digits) {
                *p++ = '.';
            }
            *p++ = i < lead ? '0' : digits[i - lead];
        }
        return (int)(p - out);
    }
    bool exponent_form = form.mode == 'e' || e < -4 || e >= form.positional_limit;
    if (exponent_form) {
        *p++ = digits[0];
        int fraction = form.mode == 'e' ? form.prec : count - 1;
        if (fraction > 0) {
            *p++ = '.';
            for (int i = 1; i <= fraction; ++i) {
                *p++ = i < count ? digits[i] : '0';
            }
        }
        if (form.mode == 'g') {
            p = strip_fraction(out, p);
        }
        return (int)(put_exponent(p, e, form.upper) - out);
    }
    // g, positional.
    if (e < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > e; --i) {
            *p++ = '0';
        }
        std::memcpy(p, digits, (size_t)count);
        p += count;
    } else {
        int total = count > e + 1 ? count : e + 1;
        for (int i = 0; i < total; ++i) {
            if (i == e + 1) {
                *p++ = '.';
            }
            *p++ = i < count ? digits[i] : '0';
        }
    }
    return (int)(strip_fraction(out, p) - out);
}

// Writes the n decimal digits of m (m < 10^n) into digits.
void mantissa_digits(char *digits, uint32_t m, int n) {
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = char('0' + m % 10);
        m /= 10;
    }
}

constexpr gk_float_t exact_pow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Whether double arithmetic is done by the hardware (not on the board's
// single-precision FPU, where the parser is the cheaper way).
#if defined(__arm__) && !(defined(__ARM_FP) && (__ARM_FP & 8))
constexpr bool HARDWARE_DOUBLE = false;
#else
constexpr bool HARDWARE_DOUBLE = true;
#endif

// What the parser makes of m × 10^k: the float nearest to it (ties to
// even), found here without reading text when one operation settles it.
// With m <= 2^24 and |k| <= 10 both float operands are exact and the float
// operation rounds once. Otherwise, with |k| <= 22, the same holds for
// doubles; rounding the double to float gives the nearest float unless the
// double sits on a halfway point between two floats (where the first
// rounding may have moved it), or at the top of the range (where the parser
// weighs infinity as 2^128). Returns false when it cannot say.
bool nearest_float_of(uint32_t m, int k, gk_float_t *out) {
    if (m <= (1u << 24) && k >= -10 && k <= 10) {
        gk_float_t f = (gk_float_t)m;
        *out = k >= 0 ? f * exact_pow10f[k] : f / exact_pow10f[-k];
        return true;
    }
    if (!HARDWARE_DOUBLE || k < -22 || k > 22) {
        return false;
    }
    double d = k >= 0 ? (double)m * exact_pow10[k] : (double)m / exact_pow10[-k];
    if (!(d < (double)FLT_MAX)) {
        return false;
    }
    gk_float_t f = (gk_float_t)d;
    double fd = (double)f;
    if (fd != d) {
        // Adjacent floats sum exactly in double.
        gk_float_t g = std::nextafter(f, fd < d ? INFINITY : 0.0f);
        if (fd + (double)g == 2.0 * d) {
            return false;
        }
    }
    *out = f;
    return true;
}

// Lays out the `count` digits of m followed by `pad` zeros and reports
// whether the text reads back as `value`.
bool try_mantissa(char *work, int *length, uint32_t m, int count, int pad, int e, const layout_t &form,
                  gk_float_t value) {
    char digits[WORK_SIZE];
    mantissa_digits(digits, m, count);
    for (int i = 0; i < pad; ++i) {
        digits[count + i] = '0';
    }
    *length = layout_digits(work, digits, count + pad, e, form);
    // The text stands for m × 10^k: f mode's digits end at the last fraction
    // place, the others' first digit is at 10^e.
    int k = form.mode == 'f' ? pad - form.prec : e - count + 1;
    gk_float_t parsed;
    if (nearest_float_of(m, k, &parsed)) {
        return same_stored_float(parsed, value);
    }
    const char *end = gk_parse_float_internal(work, (size_t)*length, &parsed);
    return end != nullptr && same_stored_float(parsed, value);
}

// Chooses the digits of a finite value >= 0 and lays them out into work.
int format_finite(char *work, gk_float_t value, layout_t form, bool repr, int room) {
    if (value == 0.0f) {
        char zero = '0';
        return layout_digits(work, &zero, 1, 0, form);
    }
    double wide = value;
    int e = decimal_exponent(wide);

    int wanted = e + 1 + form.prec; // f mode: digits down to the last place
    if (form.mode == 'f') {
        int int_digits = e >= 0 ? e + 1 : 1;
        if (int_digits + 1 + form.prec > room) {
            // Too long for the buffer: the general form at this precision.
            form.mode = 'g';
            form.prec = form.prec == 0 ? 1 : (form.prec > room - 6 ? room - 6 : form.prec);
            form.positional_limit = form.prec;
        }
    }
    if (form.mode == 'e') {
        wanted = form.prec + 1;
    } else if (form.mode == 'g') {
        wanted = repr ? MAX_DIGITS : form.prec;
    }

    if (form.mode == 'f' && wanted <= 0) {
        // Below the last fraction place: rounds to 0 or 1 unit of it.
        double scaled = std::nearbyint(scale_pow10(wide, form.prec));
        char digit = scaled >= 1.0 ? '1' : '0';
        return layout_digits(work, &digit, 1, 0, form);
    }

    int limit = wanted < MAX_DIGITS ? wanted : MAX_DIGITS;
    int n = wanted < START_DIGITS ? wanted : START_DIGITS;
    for (;; ++n) {
        uint32_t m = (uint32_t)std::nearbyint(scale_pow10(wide, n - e - 1));
        uint32_t top = (uint32_t)exact_pow10[n];
        int length = 0;
        if (m >= top) {
            // Rounded up to 10^n: one more integer digit in f mode, else a
            // higher exponent.
            bool exact = form.mode == 'f' ? try_mantissa(work, &length, m, n + 1, wanted - n, e, form, value)
                                          : try_mantissa(work, &length, m / 10, n, 0, e + 1, form, value);
            if (exact || n >= limit) {
                return length;
            }
            continue;
        }
        // f mode digits end at the last fraction place: the requested digits
        // beyond those computed are zeros.
        int pad = form.mode == 'f' ? wanted - n : 0;
        if (try_mantissa(work, &length, m, n, pad, e, form, value) || n >= limit) {
            // At the most digits the nearest text stands even if it does not
            // read back.
            return length;
        }
        // A float object keeps only the top 21 bits of its mantissa: a
        // neighbour on the far side of the value may read back as the same
        // word when the nearest text does not.
        if (m > top / 10 && try_mantissa(work, &length, m - 1, n, pad, e, form, value)) {
            return length;
        }
        if (m + 1 < top && try_mantissa(work, &length, m + 1, n, pad, e, form, value)) {
            return length;
        }
    }
}

} // namespace

int gk_format_float(gk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    assert(buf_size >= GK_FORMAT_FLOAT_MIN_BUF);
    char *p = buf;
    bool upper = fmt >= 'A' && fmt <= 'Z';
    if (!std::isnan(f) && std::signbit(f)) {
        *p++ = '-';
        f = -f;
    } else if (sign != 0) {
        *p++ = sign;
    }
    if (std::isinf(f) || std::isnan(f)) {
        std::memcpy(p, std::isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"), 4);
        return (int)(p - buf) + 3;
    }
    int room = (int)buf_size - 1 - (int)(p - buf); // characters left before the NUL
    if (room > WORK_SIZE - 8) {
        room = WORK_SIZE - 8;
    }

    layout_t form;
    form.upper = upper;
    form.mode = char(fmt | 0x20);
    if (form.mode != 'e' && form.mode != 'f') {
        form.mode = 'g';
    }
    bool repr = prec == GK_FLOAT_REPR_PREC;
    if (prec < 0) {
        prec = 6;
    }
    if (repr) {
        form.mode = 'g';
        form.prec = MAX_DIGITS;
        form.positional_limit = REPR_POSITIONAL_LIMIT;
    } else if (form.mode == 'g') {
        form.prec = prec == 0 ? 1 : prec;
        if (form.prec > room - 6) {
            form.prec = room - 6;
        }
        form.positional_limit = form.prec;
    } else {
        // e: digit, point, fraction, "e+NN"; f is checked against the room later.
        form.prec = prec;
        if (form.mode == 'e' && form.prec > room - 6) {
            form.prec = room - 6;
        }
        if (form.mode == 'f' && form.prec > room - 2) {
            form.prec = room - 2;
        }
    }

    char work[WORK_SIZE];
    int length = format_finite(work, f, form, repr, room);
    assert(length <= room);
    std::memcpy(p, work, (size_t)length);
    p[length] = '\0';
    return (int)(p - buf) + length;
}
