// Names: text conversion and the short form of a long name.
//
// Names cross the interface as UTF-8, live in long-name entries as UTF-16
// and in short entries as 11 bytes of code page 437, upper case, space
// padded. A segment of a path is decoded once into the volume's UTF-16 work
// buffer and, in the same pass, given the short name it would be stored
// under. When that short name says everything the long one does (an 8.3 name
// in one case per part, plain ASCII) the entry needs no long-name entries;
// when it loses characters it also needs a numeric tail ("~1") to be unique.
//
// Case folding for matching covers ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic, and full-width Latin letters.
#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// Indexed by the byte minus 0x80. oem_to_unicode reads it directly and unicode_to_oem searches it
// backwards, so the position of each value is its code.
constexpr WCHAR cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Tests a whole code point, before any surrogate split. "/" is not listed because parse_segment
// already stops there.
bool is_forbidden(DWORD c) {
    return c < 0x20 || c == 0x7F || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?'
        || c == '\\' || c == '|';
}

// These may stand in a long name but not in a short one; short_char replaces them with "_" and
// reports a loss, which forces long-name entries.
bool is_sfn_forbidden(WCHAR c) {
    return c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
}

// Appends one code point whole or not at all: on false neither out nor *used has changed. *used
// does not count the terminator.
bool put_utf8(DWORD c, char *out, UINT size, UINT *used) {
    char bytes[4];
    UINT n;
    if (c < 0x80) {
        bytes[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = char(0xE0 | (c >> 12));
        bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (c >> 18));
        bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    // ">=" keeps a byte for the terminator: with size 4 and 2 bytes used, one more byte fits and
    // the zero lands at index 3.
    if (*used + n >= size) {
        return false;
    }
    std::memcpy(out + *used, bytes, n);
    *used += n;
    out[*used] = 0;
    return true;
}

// One character of the short name: its code-page byte, noting case and loss.
BYTE short_char(WCHAR c, bool *lower, bool *upper, bool *lossy, bool *non_ascii) {
    if (c < 0x80) {
        if (is_sfn_forbidden(c)) {
            *lossy = true;
            return '_';
        }
        if (c >= 'a' && c <= 'z') {
            *lower = true;
            return BYTE(c - 0x20);
        }
        if (c >= 'A' && c <= 'Z') {
            *upper = true;
        }
        return BYTE(c);
    }
    *non_ascii = true;
    // Upper-casing comes first because the short name is stored in upper case. 0xE9 becomes 0xC9
    // and is found as byte 0x90, but 0xE0 becomes 0xC0, which the table lacks, so it is lost
    // although 0xE0 itself is there.
    BYTE b = unicode_to_oem(upcase(c));
    if (b == 0) {
        *lossy = true;
        return '_';
    }
    return b;
}

} // namespace

// Byte offsets of the 13 UTF-16 units in a long-name entry. The gaps step over bytes 11 to 13
// (attribute, type, checksum) and 26 to 27 (the cluster field).
const BYTE lfn_unit_offset[LFN_UNITS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

WCHAR oem_to_unicode(BYTE c) { return c < 0x80 ? c : cp437_high[c - 0x80]; }

BYTE unicode_to_oem(WCHAR c) {
    if (c < 0x80) {
        return BYTE(c);
    }
    for (UINT i = 0; i < 128; i++) {
        if (cp437_high[i] == c) {
            return BYTE(0x80 + i);
        }
    }
    return 0;
}

// Maps one unit to one unit, so a name keeps its length when folded. Surrogates fall through
// unchanged, so characters above 0xFFFF have no case folding.
WCHAR upcase(WCHAR c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? WCHAR(c - 0x20) : c;
    }
    // 0xF7 is the division sign, sitting among the lower-case letters; subtracting 0x20 would turn
    // it into the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return WCHAR(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    // Must come before the range below, which would take this odd value for the lower case of
    // 0x130.
    if (c == 0x131) {
        return 'I'; // dotless i
    }
    // Capitals and small letters alternate here, but which of them is even changes between
    // stretches: 0x101 folds to 0x100, while 0x13A folds to 0x139. Values outside both stretches,
    // such as 0x138, stay as they are.
    if (c >= 0x100 && c <= 0x17F) {
        bool odd_lower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool even_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if ((odd_lower && (c & 1)) || (even_lower && !(c & 1))) {
            return WCHAR(c - 1);
        }
        return c;
    }
    // Final sigma folds to the same capital as 0x3C3; the plain 0x20 step would give 0x3A2, which
    // is no letter.
    if (c == 0x3C2) {
        return 0x3A3;
    }
    if (c == 0x3AC) {
        return 0x386;
    }
    if (c >= 0x3AD && c <= 0x3AF) {
        return WCHAR(c - 0x25);
    }
    if (c == 0x3CC) {
        return 0x38C;
    }
    if (c == 0x3CD || c == 0x3CE) {
        return WCHAR(c - 0x3F);
    }
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB) || (c >= 0x430 && c <= 0x44F)) {
        return WCHAR(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F) {
        return WCHAR(c - 0x50);
    }
    if (c >= 0xFF41 && c <= 0xFF5A) {
        return WCHAR(c - 0x20);
    }
    return c;
}

// *p moves only on success. A terminator decodes as 0 and is stepped over, so a caller has to test
// for the end of the string first.
DWORD utf8_decode(const char **p) {
    const BYTE *s = reinterpret_cast<const BYTE *>(*p);
    DWORD c = s[0];
    UINT n;
    DWORD min;
    if (c < 0x80) {
        *p += 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        n = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3, c &= 0x07, min = 0x10000;
    } else {
        return 0xFFFFFFFF;
    }
    // A terminating zero fails this test too, so a sequence cut short by the end of the string is
    // never read past it.
    for (UINT i = 1; i <= n; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    // min rejects overlong forms: C0 AF would decode to 0x2F, a "/" that parse_segment's test on
    // the raw byte had not seen. Surrogate values are refused because UTF-8 may not carry them.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFFFFFF;
    }
    *p += n + 1;
    return c;
}

// Continues at *used, so calls can be chained. When it returns false, the characters that did fit
// remain in out; with n = 0 nothing is written, not even a terminator.
bool utf16_to_utf8(const WCHAR *s, UINT n, char *out, UINT size, UINT *used) {
    for (UINT i = 0; i < n; i++) {
        DWORD c = s[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The bound on
        // i keeps a high surrogate in last place from reading beyond n.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?'; // a lone surrogate has no UTF-8 form
        }
        if (!put_utf8(c, out, size, used)) {
            return false;
        }
    }
    return true;
}

// Rotates the sum right by one bit before adding each byte, so the order of the bytes counts. It
// works on the 11 bytes as stored, padding included.
BYTE sfn_checksum(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) {
        sum = BYTE(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

// Needs size of at least 1, since the terminator is written unconditionally. Text that does not
// fit is cut off without any report to the caller.
void sfn_to_utf8(const BYTE *entry, char *out, UINT size, bool apply_case) {
    UINT used = 0;
    out[0] = 0;
    BYTE flags = apply_case ? entry[DIR_NTres] : 0;
    for (UINT part = 0; part < 2; part++) {
        UINT from = part == 0 ? 0 : 8, to = part == 0 ? 8 : 11;
        while (to > from && entry[to - 1] == ' ') {
            to--;
        }
        if (part == 1 && to > from && !put_utf8('.', out, size, &used)) {
            return;
        }
        bool lower = flags & (part == 0 ? NT_LOWER_BASE : NT_LOWER_EXT);
        for (UINT i = from; i < to; i++) {
            // A first byte of 0xE5 would mark the entry as deleted, so that character is stored as
            // 0x05 and turned back here.
            BYTE b = (i == 0 && entry[0] == 0x05) ? DELETED : entry[i];
            WCHAR c = oem_to_unicode(b);
            if (lower && c >= 'A' && c <= 'Z') {
                c = WCHAR(c + 0x20);
            }
            if (!put_utf8(c, out, size, &used)) {
                return;
            }
        }
    }
}

// Overwrites fs->lfnbuf, so the text of an earlier segment is gone after the call. An empty
// segment is FR_INVALID_NAME.
FRESULT parse_segment(FATFS *fs, const char **path, Name *name) {
    WCHAR *buf = fs->lfnbuf;
    const char *p = *path;
    UINT n = 0;
    while (*p != 0 && *p != '/') {
        DWORD c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || is_forbidden(c)) {
            return FR_INVALID_NAME;
        }
        // Takes two units, so the room for both is checked before either is written. The limit
        // applies to the text before trailing dots and spaces are trimmed.
        if (c >= 0x10000) {
            if (n + 2 > FF_LFN_MAX) {
                return FR_INVALID_NAME;
            }
            c -= 0x10000;
            buf[n++] = WCHAR(0xD800 + (c >> 10));
            buf[n++] = WCHAR(0xDC00 + (c & 0x3FF));
        } else {
            if (n + 1 > FF_LFN_MAX) {
                return FR_INVALID_NAME;
            }
            buf[n++] = WCHAR(c);
        }
    }
    *path = p;
    std::memset(name->sfn, ' ', 11);
    name->nt_flags = 0;
    name->need_lfn = false;
    name->lossy = false;
    // Has to precede the trimming below, which would reduce "." and ".." to nothing.
    if ((n == 1 && buf[0] == '.') || (n == 2 && buf[0] == '.' && buf[1] == '.')) {
        name->kind = n == 1 ? NameKind::Dot : NameKind::DotDot;
        name->len = n;
        std::memset(name->sfn, '.', n);
        return FR_OK;
    }
    name->kind = NameKind::Normal;
    while (n > 0 && (buf[n - 1] == '.' || buf[n - 1] == ' ')) {
        n--;
    }
    if (n == 0) {
        return FR_INVALID_NAME;
    }
    name->len = n;
    // n can equal FF_LFN_MAX here, so the buffer must hold one unit more than that.
    buf[n] = 0;

    bool lossy = false, non_ascii = false;
    UINT i = 0;
    while (i < n && (buf[i] == ' ' || buf[i] == '.')) {
        i++;
        lossy = true;
    }
    // The last dot splits base from extension: "a.tar.gz" gives ATAR and GZ, with a loss for the
    // inner dot. Without a dot, dot stays n and the extension loop does not run. A leading dot was
    // skipped above, so ".abc" has the base ABC.
    UINT dot = n;
    for (UINT j = n; j > i; j--) {
        if (buf[j - 1] == '.') {
            dot = j - 1;
            break;
        }
    }
    bool lower[2] = {false, false}, upper[2] = {false, false};
    UINT base_len = 0;
    for (UINT j = i; j < dot; j++) {
        if (buf[j] == ' ' || buf[j] == '.') {
            lossy = true;
            continue;
        }
        if (base_len == 8) {
            lossy = true;
            break;
        }
        name->sfn[base_len++] = short_char(buf[j], &lower[0], &upper[0], &lossy, &non_ascii);
    }
    UINT ext_len = 0;
    for (UINT j = dot + 1; j < n; j++) {
        if (buf[j] == ' ' || buf[j] == '.') {
            lossy = true;
            continue;
        }
        if (ext_len == 3) {
            lossy = true;
            break;
        }
        name->sfn[8 + ext_len++] = short_char(buf[j], &lower[1], &upper[1], &lossy, &non_ascii);
    }
    if (base_len == 0) {
        name->sfn[0] = '_';
        lossy = true;
    }
    if (name->sfn[0] == DELETED) {
        name->sfn[0] = 0x05;
    }
    // There is one case flag per part, so "readme.TXT" fits a short entry but "ReadMe.txt" does
    // not. Digits and signs count as neither case.
    bool mixed = (lower[0] && upper[0]) || (lower[1] && upper[1]);
    name->lossy = lossy;
    name->need_lfn = lossy || mixed || non_ascii;
    if (!name->need_lfn) {
        name->nt_flags = BYTE((lower[0] ? NT_LOWER_BASE : 0) | (lower[1] ? NT_LOWER_EXT : 0));
    }
    return FR_OK;
}

// Only builds a candidate; whether it is free is for the caller to find out, raising attempt for
// another. The extension is kept.
void sfn_with_tail(const FATFS *fs, const Name *name, DWORD attempt, BYTE *out) {
    std::memcpy(out, name->sfn, 11);
    DWORD n = attempt;
    if (attempt > 4) {
        // Past a few plain tails, mix a hash of the long name into the base
        // so that crowded directories still find a free short name at once.
        DWORD h = 2166136261u;
        // Reads the long name from fs->lfnbuf, which must still hold the text that name was parsed
        // from.
        for (UINT i = 0; i < name->len; i++) {
            h = (h ^ fs->lfnbuf[i]) * 16777619u;
        }
        // The multiplier is odd, so the low 16 bits used below differ for any 65536 successive
        // attempts on one name.
        h += attempt * 0x9E3779B9u;
        static const char hex[] = "0123456789ABCDEF";
        for (UINT i = 2; i < 8; i++) {
            out[i] = ' ';
        }
        // With a one-character base this fills the hole that would otherwise leave a space inside
        // the name.
        if (out[1] == ' ') {
            out[1] = '_';
        }
        // Two kept characters, four hex digits and "~1" make exactly eight, so the tail cuts
        // nothing off.
        for (UINT i = 0; i < 4; i++) {
            out[2 + i] = BYTE(hex[(h >> (12 - 4 * i)) & 15]);
        }
        n = 1;
    }
    char tail[8];
    UINT t = sizeof tail;
    do {
        tail[--t] = char('0' + n % 10);
        n /= 10;
    } while (n != 0 && t > 1);
    tail[--t] = '~';
    UINT tail_len = sizeof tail - t;
    UINT base_len = 8;
    while (base_len > 0 && out[base_len - 1] == ' ') {
        base_len--;
    }
    // The tail follows a short base and overwrites the end of a long one: AB becomes AB~1,
    // LONGFILE becomes LONGFI~1.
    UINT at = base_len + tail_len > 8 ? 8 - tail_len : base_len;
    std::memcpy(out + at, tail + t, tail_len);
}

} // namespace fat
