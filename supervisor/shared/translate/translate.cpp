// The message decoder: canonical Huffman codes over a most-significant-bit
// first stream, expanding dictionary words and qstr escapes as it goes.
//
// The tables are generated together with the records and trusted, but the
// decoder still never reads past the 13-entry length table or the
// 10-entry word-length table, and never writes past `length` bytes: a record
// that does not match its tables ends early instead of running wild.
#include "supervisor/shared/translate/translate.h"

#include "py/misc.h"
#include "py/qstr.h"

namespace {

constexpr unsigned MAX_CODE_BITS = 13;
constexpr unsigned N_WORD_LENGTHS = 10;
constexpr unsigned MIN_WORD_LENGTH = 2;
constexpr uint8_t ESCAPE_SYMBOL = 1;
constexpr unsigned ESCAPE_QSTR_BITS = 11;
constexpr uint8_t FIRST_WORD_SYMBOL = 128;
constexpr uint8_t LAST_WORD_SYMBOL = 226;

struct bit_reader_t {
    const uint8_t *byte;
    uint8_t mask;
};

unsigned next_bit(bit_reader_t *reader) {
    unsigned bit = (*reader->byte & reader->mask) != 0;
    reader->mask >>= 1;
    if (reader->mask == 0) {
        reader->mask = 0x80;
        reader->byte++;
    }
    return bit;
}

struct writer_t {
    char *out;
    size_t len;
    size_t limit;
};

void put_byte(writer_t *w, uint8_t b) {
    if (w->len < w->limit) {
        w->out[w->len++] = static_cast<char>(b);
    }
}

// A code point of a character symbol, UTF-8 encoded (symbols are below 256).
void put_code_point(writer_t *w, unsigned c) {
    if (c < 0x80) {
        put_byte(w, static_cast<uint8_t>(c));
    } else {
        put_byte(w, static_cast<uint8_t>(0xc0 | (c >> 6)));
        put_byte(w, static_cast<uint8_t>(0x80 | (c & 0x3f)));
    }
}

void put_symbol(const gk_compressed_tables_t *tables, writer_t *w, uint8_t symbol, unsigned depth) {
    if (symbol < FIRST_WORD_SYMBOL || symbol > LAST_WORD_SYMBOL) {
        put_code_point(w, symbol);
        return;
    }
    size_t n = symbol - FIRST_WORD_SYMBOL;
    const uint8_t *word = tables->words;
    size_t length = MIN_WORD_LENGTH;
    unsigned k = 0;
    while (n >= tables->wlencount[k]) {
        n -= tables->wlencount[k];
        word += tables->wlencount[k] * length;
        length++;
        if (++k == N_WORD_LENGTHS) {
            GK_ASSERT(!"word symbol beyond the dictionary");
            return;
        }
    }
    word += n * length;
    for (size_t i = 0; i < length; i++) {
        // Generated words hold plain characters; a nested word would still
        // expand, but never deeper than the dictionary could nest.
        if (depth < 2) {
            put_symbol(tables, w, word[i], depth + 1);
        }
    }
}

// The next symbol, or -1 when the stream holds no valid code.
int next_symbol(const gk_compressed_tables_t *tables, bit_reader_t *reader) {
    const uint8_t *lengths = tables->lengths;
    unsigned code = 0;
    unsigned bits = 0;
    unsigned max_code = lengths[0];
    unsigned searched = lengths[0];
    for (;;) {
        code = code * 2 + next_bit(reader);
        bits++;
        if (max_code > 0 && code < max_code) {
            break;
        }
        if (bits == MAX_CODE_BITS) {
            GK_ASSERT(!"compressed message does not match its code table");
            return -1;
        }
        max_code = max_code * 2 + lengths[bits];
        searched += lengths[bits];
    }
    unsigned index = searched + code - max_code;
    if (index >= tables->n_values) {
        GK_ASSERT(!"code beyond the value table");
        return -1;
    }
    return tables->values[index];
}

}  // namespace

char *decompress_with(const gk_compressed_tables_t *tables, gk_rom_error_text_t compressed, char *buffer) {
    writer_t w = {buffer, 0, compressed->data};
    bit_reader_t reader = {&compressed->data + 1, 0x80};
    while (w.len < w.limit) {
        int symbol = next_symbol(tables, &reader);
        if (symbol < 0) {
            break;
        }
        if (symbol == ESCAPE_SYMBOL) {
            qstr q = 0;
            for (unsigned i = 0; i < ESCAPE_QSTR_BITS; i++) {
                q = q * 2 + next_bit(&reader);
            }
            size_t len;
            const uint8_t *text = qstr_data(q, &len);
            for (size_t i = 0; i < len; i++) {
                put_byte(&w, text[i]);
            }
        } else {
            put_symbol(tables, &w, static_cast<uint8_t>(symbol), 0);
        }
    }
    buffer[w.len] = '\0';
    return buffer;
}

char *decompress(gk_rom_error_text_t compressed, char *buffer) {
    return decompress_with(&gk_compressed_tables, compressed, buffer);
}
