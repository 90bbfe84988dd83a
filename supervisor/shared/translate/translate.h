// Compressed message texts.
//
// Every human-readable message that is not an interned string is stored in
// flash compressed. A record is one length byte (the decompressed size in
// bytes, at most 255) followed by a bit stream read most-significant bit
// first. The stream is a sequence of canonical Huffman codes shared by all
// messages; each decodes to a one-byte symbol: 1 is an escape followed by an
// 11-bit qstr number whose text is inserted, 128 to 226 name a word of a
// shared dictionary (words of 2 to 11 characters), anything else is a
// character code point, emitted UTF-8 encoded. Decoding stops once `length`
// bytes have been produced.
//
// The tables and the records are generated at build time by
// tools/gen_tables.py from every GK_ERROR_TEXT("...") in the scanned sources.
// GK_ERROR_TEXT(x) resolves the literal to its record when compiling: a text
// the generator has not seen (which a rebuild fixes) stops the compile with
// an error naming gk_message_missing_from_tables.
#pragma once

#include <cstddef>
#include <cstdint>

// The record is its first byte; the bit stream follows it in memory.
struct compressed_string {
    uint8_t data;
};
typedef const compressed_string *gk_rom_error_text_t;

// The code and dictionary tables one set of records is encoded with.
struct gk_compressed_tables_t {
    const uint8_t *lengths;    // 13: number of codes of each length 1..13
    const uint8_t *values;     // symbol of each code, canonical order
    const uint8_t *wlencount;  // 10: number of words of each length 2..11
    const uint8_t *words;      // all words, shortest first
    uint16_t n_values;
    uint16_t n_words;
};

#include "genhdr/messages.generated.h"

#define GK_ERROR_TEXT(x) (&gk_compressed_messages[gk_messages::offset_of(x)])

// Size of the buffer decompress needs: the length plus a NUL.
inline size_t decompress_length(gk_rom_error_text_t compressed) { return compressed->data + 1u; }
// Fills `buffer` (decompress_length bytes) with the NUL-terminated text and
// returns it.
char *decompress(gk_rom_error_text_t compressed, char *buffer);
// The same against other tables (used for tables built for tests).
char *decompress_with(const gk_compressed_tables_t *tables, gk_rom_error_text_t compressed, char *buffer);

// Prints a message on the console ("%S"); provided by the console layer.
void serial_write_compressed(gk_rom_error_text_t compressed);
