// UTF-8 walking and ASCII character classes.
//
// Text is stored as UTF-8 everywhere in the core. A character is one lead byte
// (0xxxxxxx, or 11xxxxxx carrying n leading one-bits for an n-byte sequence)
// followed by its 10xxxxxx continuation bytes; counting characters is counting
// the bytes that are not continuation bytes. The walkers below trust their input:
// they are only used on text that passed utf8_check (every `str`), so they never
// look for truncated sequences. The character classes are ASCII only: every
// code point at or above 0x80 belongs to no class and has no case.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t unichar;

// The code point that starts at p (p must point at a lead byte).
unichar utf8_get_char(const uint8_t *p);
// The first byte after the character at p.
const uint8_t *utf8_next_char(const uint8_t *p);
// The lead byte of the character before p (p must be past the start of the text).
const uint8_t *utf8_prev_char(const uint8_t *p);
// The number of characters that start in [start, p).
size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *p);
// The number of characters in len bytes.
size_t utf8_charlen(const uint8_t *p, size_t len);
// Writes the UTF-8 encoding of code point c (at most 0x10FFFF) to out, which
// has room for UTF8_MAX_LEN bytes; returns its length.
constexpr size_t UTF8_MAX_LEN = 4;
size_t utf8_encode(unichar c, char *out);
// True if the bytes are valid UTF-8 as stored in a `str`: every lead byte
// 0xC0-0xF7 is followed by exactly its 1, 2 or 3 continuation bytes, no byte is
// 0xF8-0xFF and no continuation byte stands alone. Overlong forms and surrogates
// are accepted.
bool utf8_check(const uint8_t *p, size_t len);

constexpr bool utf8_is_continuation(uint8_t b) { return (b & 0xc0) == 0x80; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
// The value 0-15 of a hex digit (the caller has checked unichar_isxdigit).
unsigned unichar_xdigit_value(unichar c);
