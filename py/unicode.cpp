// UTF-8 walking and the ASCII attribute table behind the character classes.
//
// The attribute table has one byte per ASCII code with one bit per class; codes
// at or above 0x80 are in no class. The UTF-8 decoder takes the payload bits of
// the lead byte (those after its run of leading one-bits) and six bits from each
// following continuation byte.
#include "py/unicode.h"

#include <array>

namespace {

enum : uint8_t {
    FL_SPACE = 0x01,
    FL_DIGIT = 0x02,
    FL_UPPER = 0x04,
    FL_LOWER = 0x08,
    FL_XDIGIT = 0x10,
    FL_IDENT_EXTRA = 0x20, // '_'
};

constexpr std::array<uint8_t, 128> make_attr_table() {
    std::array<uint8_t, 128> t{};
    for (unsigned c : {'\t', '\n', '\v', '\f', '\r', ' '}) {
        t[c] |= FL_SPACE;
    }
    for (unsigned c = '0'; c <= '9'; c++) {
        t[c] |= FL_DIGIT | FL_XDIGIT;
    }
    for (unsigned c = 'A'; c <= 'Z'; c++) {
        t[c] |= FL_UPPER;
        t[c + 32] |= FL_LOWER;
    }
    for (unsigned c = 'A'; c <= 'F'; c++) {
        t[c] |= FL_XDIGIT;
        t[c + 32] |= FL_XDIGIT;
    }
    t['_'] |= FL_IDENT_EXTRA;
    return t;
}

constexpr std::array<uint8_t, 128> attr = make_attr_table();
static_assert(attr[' '] == FL_SPACE && attr['a'] == (FL_LOWER | FL_XDIGIT) && attr['G'] == FL_UPPER);

inline bool has(unichar c, uint8_t mask) { return c < 128 && (attr[c] & mask) != 0; }

} // namespace

unichar utf8_get_char(const uint8_t *p) {
    unichar c = *p++;
    if (c < 0x80) {
        return c;
    }
    // Strip the run of leading one-bits, then append 6 bits per continuation byte.
    unichar mask = 0x40;
    c &= 0x7f;
    while (c & mask) {
        c &= ~mask;
        mask >>= 1;
    }
    while (utf8_is_continuation(*p)) {
        c = (c << 6) | (*p++ & 0x3f);
    }
    return c;
}

const uint8_t *utf8_next_char(const uint8_t *p) {
    p++;
    while (utf8_is_continuation(*p)) {
        p++;
    }
    return p;
}

const uint8_t *utf8_prev_char(const uint8_t *p) {
    p--;
    while (utf8_is_continuation(*p)) {
        p--;
    }
    return p;
}

size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *p) {
    return utf8_charlen(start, static_cast<size_t>(p - start));
}

size_t utf8_charlen(const uint8_t *p, size_t len) {
    size_t n = 0;
    for (const uint8_t *end = p + len; p < end; p++) {
        n += !utf8_is_continuation(*p);
    }
    return n;
}

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    while (p < end) {
        uint8_t b = *p++;
        if (b < 0x80) {
            continue;
        }
        unsigned need;
        if (b < 0xc0) {
            return false; // stray continuation byte
        } else if (b < 0xe0) {
            need = 1;
        } else if (b < 0xf0) {
            need = 2;
        } else if (b < 0xf8) {
            need = 3;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < need) {
            return false;
        }
        for (; need > 0; need--) {
            if (!utf8_is_continuation(*p++)) {
                return false;
            }
        }
    }
    return true;
}

bool unichar_isspace(unichar c) { return has(c, FL_SPACE); }
bool unichar_isalpha(unichar c) { return has(c, FL_UPPER | FL_LOWER); }
bool unichar_isdigit(unichar c) { return has(c, FL_DIGIT); }
bool unichar_isxdigit(unichar c) { return has(c, FL_XDIGIT); }
bool unichar_isident(unichar c) { return has(c, FL_UPPER | FL_LOWER | FL_DIGIT | FL_IDENT_EXTRA); }
bool unichar_isupper(unichar c) { return has(c, FL_UPPER); }
bool unichar_islower(unichar c) { return has(c, FL_LOWER); }
unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 32 : c; }
unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 32 : c; }

unsigned unichar_xdigit_value(unichar c) {
    // '0'-'9' are 0x30-0x39; 'A'-'F' and 'a'-'f' share their low nibble 1-6.
    return c <= '9' ? c - '0' : (c & 0x0f) + 9;
}
