// UTF-8 walking and the ASCII attribute table behind the character classes.
//
// The attribute table has one byte per ASCII code with one bit per class; codes
// at or above 0x80 are in no class. The UTF-8 decoder takes the payload bits of
// the lead byte (those after its run of leading one-bits) and six bits from each
// following continuation byte. Counting characters and checking text take
// four bytes at a time where they can (ASCII runs, continuation-byte counts).
#include "py/unicode.h"

#include <array>
#include <cstring>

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

// Four bytes from any alignment (the byte order does not matter to the masks
// used on it).
inline uint32_t load_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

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
    const uint8_t *end = p + len;
    size_t continuations = 0;
    // Four bytes at a time: a continuation byte has bit 7 set and bit 6 clear;
    // the multiply adds up the four flag bits in the top byte.
    for (; end - p >= 4; p += 4) {
        uint32_t w = load_word(p);
        uint32_t flags = (w & ~(w << 1) & 0x80808080u) >> 7;
        continuations += (flags * 0x01010101u) >> 24;
    }
    for (; p < end; p++) {
        continuations += utf8_is_continuation(*p);
    }
    return len - continuations;
}

size_t utf8_encode(unichar c, char *out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xc0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xe0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3f));
        out[2] = char(0x80 | (c & 0x3f));
        return 3;
    }
    out[0] = char(0xf0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3f));
    out[2] = char(0x80 | ((c >> 6) & 0x3f));
    out[3] = char(0x80 | (c & 0x3f));
    return 4;
}

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    while (p < end) {
        // Runs of ASCII are passed over four bytes at a time.
        while (end - p >= 4 && (load_word(p) & 0x80808080u) == 0) {
            p += 4;
        }
        if (p == end) {
            break;
        }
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
