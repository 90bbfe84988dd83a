// Float formatting (see formatfloat.h).
//
// Digits are computed from the float widened to double: the mantissa for n
// significant digits is round-half-even(value * 10^(n - e - 1)), which for a
// 24-bit value and n <= 9 is the nearest n-digit decimal. The candidate (and,
// as the parser truncates rather than rounds, its two neighbours) is checked
// for reading back as the value the parser would give for its text, which is
// worked out from the digits without making the text (read_back); the first
// that reads back is laid out and final. Only the layout ever touches the
// caller's buffer, and every form is sized against it before it is written.
#include "py/formatfloat.h"

#include <bit>
#include <cassert>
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
double scale_pow10(double value, int k) {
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

// The decimal exponent: 10^e <= value < 10^(e+1), for a finite value > 0.
int decimal_exponent(double value) {
    int bin_exp;
    std::frexp(value, &bin_exp);
    int e = (int)std::floor((bin_exp - 1) * 0.30103);
    while (scale_pow10(1.0, e) > value) {
        --e;
    }
    while (scale_pow10(1.0, e + 1) <= value) {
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

// A candidate text: the `count` digits of m, then `pad` zeros, the first
// digit of weight 10^e (in f mode the last digit is at the last fraction
// place instead).
struct candidate_t {
    uint32_t m;
    int count;
    int pad;
    int e;
};

// What gk_parse_float_internal reads from the candidate's text: it keeps the
// digits from the first non-zero one to the last (at most nine of them here,
// so none is cut off) and scales them by the power of ten of the last one
// with gk_decimal_exp. Zeros around the digits and the form of the text (a
// point, an exponent) change nothing else.
bool reads_back(const candidate_t &c, const layout_t &form, gk_float_t value) {
    uint32_t m = c.m;
    int weight = form.mode == 'f' ? c.pad - form.prec : c.e - c.count + 1;
    gk_float_t parsed = 0.0f;
    if (m != 0) {
        while (m % 10 == 0) {
            m /= 10;
            ++weight;
        }
        parsed = gk_decimal_exp((gk_float_t)m, weight);
    }
    return same_stored_float(parsed, value);
}

// Lays out the candidate's text into work; returns its length.
int lay_out(char *work, const candidate_t &c, const layout_t &form) {
    char digits[WORK_SIZE];
    mantissa_digits(digits, c.m, c.count);
    for (int i = 0; i < c.pad; ++i) {
        digits[c.count + i] = '0';
    }
    return layout_digits(work, digits, c.count + c.pad, c.e, form);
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
        if (m >= top) {
            // Rounded up to 10^n: one more integer digit in f mode, else a
            // higher exponent.
            candidate_t up = form.mode == 'f' ? candidate_t{m, n + 1, wanted - n, e} : candidate_t{m / 10, n, 0, e + 1};
            if (n >= limit || reads_back(up, form, value)) {
                return lay_out(work, up, form);
            }
            continue;
        }
        // f mode digits end at the last fraction place: the requested digits
        // beyond those computed are zeros.
        int pad = form.mode == 'f' ? wanted - n : 0;
        candidate_t nearest{m, n, pad, e};
        if (n >= limit || reads_back(nearest, form, value)) {
            // At the most digits the nearest text stands even if it does not
            // read back.
            return lay_out(work, nearest, form);
        }
        // The parser truncates long texts, so a neighbour may read back.
        candidate_t below{m - 1, n, pad, e};
        if (m > top / 10 && reads_back(below, form, value)) {
            return lay_out(work, below, form);
        }
        candidate_t above{m + 1, n, pad, e};
        if (m + 1 < top && reads_back(above, form, value)) {
            return lay_out(work, above, form);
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
