// The settings-file reader; see settings.h for the accepted syntax.
//
// One scan reads the file in small chunks through the FAT module (below the
// virtual file system, so it works before any interpreter exists) and writes
// the value into a sink: a vstr, or a fixed buffer that stores what fits and
// counts the rest. Trailing blanks of a bare value are dropped by remembering
// the length up to its last other character.
//
// Integers are parsed here rather than with strtol: the C libraries of the
// host and the board disagree on prefixes (newer ones take "0b") and the
// result must be the same 32-bit value, or a bad value, on both.
#include "supervisor/shared/settings.h"

#include <cstring>

#include "lib/fat/fat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/unicode.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr size_t BOOL_BUFFER = 16;
constexpr size_t INT_BUFFER = 16;
constexpr size_t FLOAT_BUFFER = 48;

struct file_reader {
    FIL file;
    UINT position;
    UINT length;
    bool at_end;
    char chunk[64];
};

// The next byte, or -1 at the end of the file (or after a read error).
int next_byte(file_reader &reader) {
    if (reader.position == reader.length) {
        if (reader.at_end) {
            return -1;
        }
        reader.position = 0;
        if (f_read(&reader.file, reader.chunk, sizeof reader.chunk, &reader.length) != FR_OK ||
            reader.length == 0) {
            reader.length = 0;
            reader.at_end = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(reader.chunk[reader.position++]);
}

struct value_sink {
    vstr_t *vstr;  // or null: the fixed buffer below
    char *buffer;
    size_t size;
    size_t length;   // bytes of the value so far, stored or not
    size_t trimmed;  // length up to the last byte that is not a trailing blank
};

void sink_add(value_sink &sink, uint8_t byte) {
    if (sink.vstr) {
        vstr_add_byte(sink.vstr, byte);
    } else if (sink.length < sink.size) {
        sink.buffer[sink.length] = char(byte);
    }
    ++sink.length;
}

void sink_add_code_point(value_sink &sink, uint32_t cp) {
    if (cp < 0x80) {
        sink_add(sink, uint8_t(cp));
    } else if (cp < 0x800) {
        sink_add(sink, uint8_t(0xC0 | cp >> 6));
        sink_add(sink, uint8_t(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        sink_add(sink, uint8_t(0xE0 | cp >> 12));
        sink_add(sink, uint8_t(0x80 | ((cp >> 6) & 0x3F)));
        sink_add(sink, uint8_t(0x80 | (cp & 0x3F)));
    } else {
        sink_add(sink, uint8_t(0xF0 | cp >> 18));
        sink_add(sink, uint8_t(0x80 | ((cp >> 12) & 0x3F)));
        sink_add(sink, uint8_t(0x80 | ((cp >> 6) & 0x3F)));
        sink_add(sink, uint8_t(0x80 | (cp & 0x3F)));
    }
}

// Drops what followed the last kept byte (trailing blanks of a bare value).
void sink_trim(value_sink &sink) {
    if (sink.vstr) {
        vstr_cut_tail_bytes(sink.vstr, sink.length - sink.trimmed);
    }
    sink.length = sink.trimmed;
}

bool is_blank(int c) { return c == ' ' || c == '\t'; }

int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// Skips to the end of the line; `c` is the byte already read.
void skip_line(file_reader &reader, int c) {
    while (c >= 0 && c != '\n') {
        c = next_byte(reader);
    }
}

settings_err_t read_escape(file_reader &reader, value_sink &sink) {
    int c = next_byte(reader);
    int digits = 0;
    switch (c) {
    case 'b': sink_add(sink, 8); return SETTINGS_OK;
    case 'f': sink_add(sink, 12); return SETTINGS_OK;
    case 'n': sink_add(sink, '\n'); return SETTINGS_OK;
    case 'r': sink_add(sink, '\r'); return SETTINGS_OK;
    case 't': sink_add(sink, '\t'); return SETTINGS_OK;
    case 'v': sink_add(sink, 11); return SETTINGS_OK;
    case 'u': digits = 4; break;
    case 'U': digits = 8; break;
    case -1:
    case '\n':
        return SETTINGS_ERR_BAD_VALUE;  // the string ends inside the escape
    default:
        sink_add(sink, uint8_t(c));  // \" and \\ among them
        return SETTINGS_OK;
    }
    uint32_t cp = 0;
    for (int i = 0; i < digits; ++i) {
        int value = hex_value(next_byte(reader));
        if (value < 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        cp = cp << 4 | uint32_t(value);
    }
    // A surrogate alone is no character: its UTF-8 form would make an
    // invalid str.
    if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return SETTINGS_ERR_UNICODE;
    }
    sink_add_code_point(sink, cp);
    return SETTINGS_OK;
}

settings_err_t read_quoted(file_reader &reader, value_sink &sink) {
    for (;;) {
        int c = next_byte(reader);
        if (c < 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            settings_err_t result = read_escape(reader, sink);
            if (result != SETTINGS_OK) {
                return result;
            }
        } else {
            sink_add(sink, uint8_t(c));
        }
    }
    int c = next_byte(reader);
    while (is_blank(c) || c == '\r') {
        c = next_byte(reader);
    }
    if (c == '#') {
        skip_line(reader, c);
    } else if (c >= 0 && c != '\n') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

void read_bare(file_reader &reader, value_sink &sink, int c) {
    while (c >= 0 && c != '\n' && c != '#') {
        sink_add(sink, uint8_t(c));
        if (!is_blank(c) && c != '\r') {
            sink.trimmed = sink.length;
        }
        c = next_byte(reader);
    }
    sink_trim(sink);
}

// After "key =": the value.
settings_err_t read_value(file_reader &reader, value_sink &sink, bool *quoted) {
    int c = next_byte(reader);
    while (is_blank(c) || c == '\r') {
        c = next_byte(reader);
    }
    if (c < 0 || c == '\n') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *quoted = c == '"';
    if (*quoted) {
        return read_quoted(reader, sink);
    }
    read_bare(reader, sink, c);
    return SETTINGS_OK;
}

settings_err_t scan(file_reader &reader, const char *key, size_t key_length, value_sink &sink, bool *quoted) {
    for (;;) {
        int c = next_byte(reader);
        while (is_blank(c)) {
            c = next_byte(reader);
        }
        if (c < 0 || c == '[') {
            return SETTINGS_ERR_NOT_FOUND;  // only keys before the first table count
        }
        size_t matched = 0;
        while (matched < key_length && c == static_cast<unsigned char>(key[matched])) {
            ++matched;
            c = next_byte(reader);
        }
        if (matched == key_length) {
            while (is_blank(c)) {
                c = next_byte(reader);
            }
            if (c == '=') {
                return read_value(reader, sink, quoted);
            }
        }
        skip_line(reader, c);
    }
}

settings_err_t lookup(const char *key, size_t key_length, value_sink &sink, bool *quoted) {
    fs_user_mount_t *volume = filesystem_korvane();
    if (volume == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    file_reader reader;
    reader.position = reader.length = 0;
    reader.at_end = false;
    if (f_open(&volume->fatfs, &reader.file, SETTINGS_PATH, FA_READ) != FR_OK) {
        return SETTINGS_ERR_OPEN;
    }
    // A read-only file holds nothing beyond this record, so a MemoryError
    // from a growing value that skips the close loses nothing.
    bool ignored;
    settings_err_t result = scan(reader, key, key_length, sink, quoted ? quoted : &ignored);
    f_close(&reader.file);
    if (result == SETTINGS_OK && !sink.vstr && sink.length >= sink.size) {
        result = SETTINGS_ERR_LENGTH;
    }
    return result;
}

// `*stored` (may be null) receives the length of the text in the buffer.
settings_err_t get_into_buffer(const char *key, size_t key_length, char *buffer, size_t size, bool *quoted,
                               size_t *stored = nullptr) {
    value_sink sink = {nullptr, buffer, size, 0, 0};
    settings_err_t result = lookup(key, key_length, sink, quoted);
    size_t end = sink.length < size ? sink.length : size - 1;
    buffer[end] = 0;
    if (stored) {
        *stored = end;
    }
    return result;
}

bool text_is(const char *text, size_t length, const char *word) {
    return length == strlen(word) && memcmp(text, word, length) == 0;
}

bool parse_bool(const char *text, size_t length, bool *value) {
    if (text_is(text, length, "true") || text_is(text, length, "false")) {
        *value = text[0] == 't';
        return true;
    }
    return false;
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal, 0x hexadecimal or 0 octal with an optional sign, as strtol with
// base 0 reads them, then only blanks; false when that is not the whole text
// or the value does not fit 32 bits.
bool parse_int(const char *text, size_t length, int32_t *value) {
    const char *p = text;
    const char *end = text + length;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
        ++p;
    }
    unsigned base = 10;
    if (end - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x' && hex_value(p[2]) >= 0) {
        base = 16;
        p += 2;
    } else if (p < end && p[0] == '0') {
        base = 8;
    }
    const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t magnitude = 0;
    const char *digits = p;
    for (int digit; p < end && (digit = hex_value(*p)) >= 0 && unsigned(digit) < base; ++p) {
        magnitude = magnitude * base + unsigned(digit);
        if (magnitude > limit) {
            return false;
        }
    }
    if (p == digits) {
        return false;
    }
    while (p < end && is_c_space(*p)) {
        ++p;
    }
    if (p != end) {
        return false;
    }
    *value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}

// An optional sign, then "inf", "nan" or a number the float parser reads to
// the end of the text.
bool parse_float(const char *text, size_t length, gk_float_t *value) {
    const char *p = text;
    const char *end = text + length;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
        ++p;
    }
    size_t rest = size_t(end - p);
    gk_float_t magnitude;
    if (text_is(p, rest, "inf")) {
        magnitude = __builtin_inff();
    } else if (text_is(p, rest, "nan")) {
        magnitude = __builtin_nanf("");
    } else {
        bool has_digit = false;
        for (const char *q = p; q < end; ++q) {
            has_digit |= *q >= '0' && *q <= '9';
        }
        if (!has_digit || gk_parse_float_internal(p, rest, &magnitude) != end) {
            return false;
        }
    }
    *value = negative ? -magnitude : magnitude;
    return true;
}

void report_error(const char *key, settings_err_t result) {
    gk_rom_error_text_t why;
    switch (result) {
    case SETTINGS_ERR_UNICODE: why = GK_ERROR_TEXT("Invalid unicode escape"); break;
    case SETTINGS_ERR_BAD_VALUE: why = GK_ERROR_TEXT("Invalid format"); break;
    case SETTINGS_ERR_LENGTH: why = GK_ERROR_TEXT("Internal error"); break;
    default: return;
    }
    gk_print_t console = {nullptr, [](void *, const char *text, size_t length) {
                              serial_write_substring(text, uint32_t(length));
                          }};
    gk_cprintf(&console, GK_ERROR_TEXT("An error occurred while retrieving '%s':\r\n"), key);
    serial_write_compressed(why);
    serial_write("\r\n");
}

}  // namespace

settings_err_t settings_get_vstr(const char *key, size_t key_length, vstr_t *vstr, bool *quoted) {
    value_sink sink = {vstr, nullptr, 0, 0, 0};
    return lookup(key, key_length, sink, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, size_t key_length, vstr_t *vstr) {
    return settings_get_vstr(key, key_length, vstr, nullptr);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted) {
    return get_into_buffer(key, strlen(key), buffer, size, quoted);
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char text[INT_BUFFER];
    bool quoted = false;
    size_t length = 0;
    settings_err_t result = get_into_buffer(key, strlen(key), text, sizeof text, &quoted, &length);
    if (result == SETTINGS_OK && (quoted || !parse_int(text, length, value))) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    report_error(key, result);
    return result;
}

settings_err_t settings_get_obj(const char *key, size_t key_length, gk_obj_t *value) {
    vstr_t text;
    vstr_init(&text, FLOAT_BUFFER);
    bool quoted = false;
    settings_err_t result = settings_get_vstr(key, key_length, &text, &quoted);
    if (result != SETTINGS_OK) {
        vstr_clear(&text);
        return result;
    }
    size_t length = text.len;
    if (!utf8_check(reinterpret_cast<const uint8_t *>(text.buf), length)) {
        vstr_clear(&text);
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (quoted) {
        *value = gk_obj_new_str_from_utf8_vstr(&text);
        return SETTINGS_OK;
    }
    const char *chars = text.buf;
    bool flag;
    int32_t integer;
    gk_float_t real;
    // Each reader takes only what fits its own buffer, as it would reading
    // the file itself.
    if (length < BOOL_BUFFER && parse_bool(chars, length, &flag)) {
        *value = gk_obj_new_bool(flag);
    } else if (length < INT_BUFFER && parse_int(chars, length, &integer)) {
        *value = gk_obj_new_int(integer);
    } else if (length < FLOAT_BUFFER && parse_float(chars, length, &real)) {
        *value = gk_obj_new_float(real);
    } else {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    vstr_clear(&text);
    return result;
}
