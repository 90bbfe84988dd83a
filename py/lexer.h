// The lexer: source bytes in, tokens out, one at a time, in constant memory.
//
// The lexer looks at a window of three characters (chr0 is the current one,
// chr1 and chr2 the look-ahead) and never backtracks. Line ends are folded to
// "\n" as they enter the window and the last line always ends with one. An
// indentation stack of 16-bit columns turns the start of every logical line
// into INDENT, DEDENT or DEDENT_MISMATCH tokens; inside brackets newlines and
// indentation are ignored. Only the current token's text is kept (`vstr`).
//
// f-strings are rewritten into calls of str.format: the literal's text keeps
// "{" and the conversion and format of each field, while the field
// expressions are collected in `fstring_args` as "(expr)," items. When the next
// token is asked for, ".format(" + items + ")" is injected into the window in
// place of the source (the real window is saved in chr*_saved and put back
// when the injected text, terminated by a 0, is used up).
//
// Names and str literals must be valid UTF-8 (they become interned strings
// and str objects); bytes that are not make the token INVALID.
//
// The lexer raises nothing for bad input: it produces the tokens INVALID,
// DEDENT_MISMATCH, LONELY_STRING_OPEN and MALFORMED_FSTRING (a field in an
// f-string that is itself inside a field), which the parser reports. Only
// "\N{...}" escapes (NotImplementedError) and memory exhaustion raise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/qstr.h"
#include "py/reader.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Token kinds. The order is an interface: the grammar table encodes tokens by
// number, and the compiler maps three runs onto runtime operator numbers by
// subtraction (see the static_asserts in lexer.cpp).
enum gk_token_kind_t : uint8_t {
    GK_TOKEN_END,
    GK_TOKEN_INVALID,
    GK_TOKEN_DEDENT_MISMATCH,
    GK_TOKEN_LONELY_STRING_OPEN,
    GK_TOKEN_MALFORMED_FSTRING, // an f-string field inside another f-string's field

    GK_TOKEN_NEWLINE, // 5
    GK_TOKEN_INDENT,
    GK_TOKEN_DEDENT,

    GK_TOKEN_NAME, // 8
    GK_TOKEN_INTEGER,
    GK_TOKEN_FLOAT_OR_IMAG,
    GK_TOKEN_STRING,
    GK_TOKEN_BYTES,

    GK_TOKEN_ELLIPSIS, // 13

    GK_TOKEN_KW_FALSE, // 14
    GK_TOKEN_KW_NONE,
    GK_TOKEN_KW_TRUE,
    GK_TOKEN_KW___DEBUG__,
    GK_TOKEN_KW_AND,
    GK_TOKEN_KW_AS,
    GK_TOKEN_KW_ASSERT,
    GK_TOKEN_KW_ASYNC,
    GK_TOKEN_KW_AWAIT,
    GK_TOKEN_KW_BREAK,
    GK_TOKEN_KW_CLASS,
    GK_TOKEN_KW_CONTINUE,
    GK_TOKEN_KW_DEF,
    GK_TOKEN_KW_DEL,
    GK_TOKEN_KW_ELIF,
    GK_TOKEN_KW_ELSE,
    GK_TOKEN_KW_EXCEPT,
    GK_TOKEN_KW_FINALLY,
    GK_TOKEN_KW_FOR,
    GK_TOKEN_KW_FROM,
    GK_TOKEN_KW_GLOBAL,
    GK_TOKEN_KW_IF,
    GK_TOKEN_KW_IMPORT,
    GK_TOKEN_KW_IN,
    GK_TOKEN_KW_IS,
    GK_TOKEN_KW_LAMBDA,
    GK_TOKEN_KW_NONLOCAL,
    GK_TOKEN_KW_NOT,
    GK_TOKEN_KW_OR,
    GK_TOKEN_KW_PASS,
    GK_TOKEN_KW_RAISE,
    GK_TOKEN_KW_RETURN,
    GK_TOKEN_KW_TRY,
    GK_TOKEN_KW_WHILE,
    GK_TOKEN_KW_WITH,
    GK_TOKEN_KW_YIELD, // 49

    GK_TOKEN_OP_ASSIGN, // 50 ":="
    GK_TOKEN_OP_TILDE,

    // Comparisons: LESS..NOT_EQUAL of the runtime plus 52.
    GK_TOKEN_OP_LESS,
    GK_TOKEN_OP_MORE,
    GK_TOKEN_OP_DBL_EQUAL,
    GK_TOKEN_OP_LESS_EQUAL,
    GK_TOKEN_OP_MORE_EQUAL,
    GK_TOKEN_OP_NOT_EQUAL,

    GK_TOKEN_OP_PIPE,
    GK_TOKEN_OP_CARET,
    GK_TOKEN_OP_AMPERSAND,
    // Binary operators: LSHIFT..MODULO of the runtime plus 36.
    GK_TOKEN_OP_DBL_LESS,
    GK_TOKEN_OP_DBL_MORE,
    GK_TOKEN_OP_PLUS,
    GK_TOKEN_OP_MINUS,
    GK_TOKEN_OP_STAR,
    GK_TOKEN_OP_AT,
    GK_TOKEN_OP_DBL_SLASH,
    GK_TOKEN_OP_SLASH,
    GK_TOKEN_OP_PERCENT,
    GK_TOKEN_OP_DBL_STAR, // 70

    // Augmented assignments: INPLACE_OR..INPLACE_POWER of the runtime plus 62.
    GK_TOKEN_DEL_PIPE_EQUAL, // 71
    GK_TOKEN_DEL_CARET_EQUAL,
    GK_TOKEN_DEL_AMPERSAND_EQUAL,
    GK_TOKEN_DEL_DBL_LESS_EQUAL,
    GK_TOKEN_DEL_DBL_MORE_EQUAL,
    GK_TOKEN_DEL_PLUS_EQUAL,
    GK_TOKEN_DEL_MINUS_EQUAL,
    GK_TOKEN_DEL_STAR_EQUAL,
    GK_TOKEN_DEL_AT_EQUAL,
    GK_TOKEN_DEL_DBL_SLASH_EQUAL,
    GK_TOKEN_DEL_SLASH_EQUAL,
    GK_TOKEN_DEL_PERCENT_EQUAL,
    GK_TOKEN_DEL_DBL_STAR_EQUAL, // 83

    GK_TOKEN_DEL_PAREN_OPEN, // 84
    GK_TOKEN_DEL_PAREN_CLOSE,
    GK_TOKEN_DEL_BRACKET_OPEN,
    GK_TOKEN_DEL_BRACKET_CLOSE,
    GK_TOKEN_DEL_BRACE_OPEN,
    GK_TOKEN_DEL_BRACE_CLOSE, // 89
    GK_TOKEN_DEL_COMMA,
    GK_TOKEN_DEL_COLON,
    GK_TOKEN_DEL_PERIOD,
    GK_TOKEN_DEL_SEMICOLON,
    GK_TOKEN_DEL_EQUAL,
    GK_TOKEN_DEL_MINUS_MORE, // 95 "->"

    GK_TOKEN_NUMBER_OF, // 96
};

// The window's end-of-input value (the reader's, as a 32-bit character).
#define GK_LEXER_EOF ((unichar)GK_READER_EOF)

struct gk_lexer_t {
    qstr source_name;
    gk_reader_t reader;

    unichar chr0, chr1, chr2;
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;
    size_t column;

    gk_int_t emit_dent;
    gk_int_t nested_bracket_level;

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line;
    size_t tok_column;
    gk_token_kind_t tok_kind;
    vstr_t vstr;

    vstr_t fstring_args;
    size_t fstring_args_idx;
};

// A lexer over `reader`, with its first token loaded. The lexer owns the
// reader from here on.
gk_lexer_t *gk_lexer_new(qstr src_name, gk_reader_t reader);
// A memory reader over `len` bytes plus gk_lexer_new (free_len as for
// gk_reader_new_mem).
gk_lexer_t *gk_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
#if GORSK_READER_HOST_FILE
// A file reader plus gk_lexer_new; the file name is the source name.
gk_lexer_t *gk_lexer_new_from_file(qstr filename);
#endif

// Advance to the next token: tok_kind, tok_line, tok_column and vstr.
void gk_lexer_to_next(gk_lexer_t *lex);
// Close the reader and free the lexer and its buffers; null is ignored.
void gk_lexer_free(gk_lexer_t *lex);

// Token names for dumps and diagnostics ("NAME", "KW_IF", "OP_PLUS", ...).
const char *gk_token_kind_name(gk_token_kind_t kind);
