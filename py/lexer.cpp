// The lexer (see lexer.h for the model).
//
// Everything works on the window chr0/chr1/chr2 through next_char, which keeps
// line and column of chr0, folds "\r" and "\r\n" to "\n", makes sure the last
// line ends with "\n" and switches between the reader and injected f-string
// argument text. Each token kind has one small scanner; none of them reads
// past what it needs, so the whole source is lexed in one forward pass.
#include "py/lexer.h"

#include <cstring>

#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

// The runs of token kinds the compiler maps onto runtime operators.
static_assert(GK_TOKEN_NEWLINE == 5 && GK_TOKEN_NAME == 8 && GK_TOKEN_ELLIPSIS == 13);
static_assert(GK_TOKEN_KW_FALSE == 14 && GK_TOKEN_KW_YIELD == 49 && GK_TOKEN_OP_ASSIGN == 50);
static_assert(GK_TOKEN_OP_LESS == 52 && GK_TOKEN_OP_NOT_EQUAL == 57);
static_assert(GK_TOKEN_OP_DBL_LESS == 61 && GK_TOKEN_OP_PERCENT == 69 && GK_TOKEN_OP_DBL_STAR == 70);
static_assert(GK_TOKEN_DEL_PIPE_EQUAL == 71 && GK_TOKEN_DEL_DBL_STAR_EQUAL == 83);
static_assert(GK_TOKEN_DEL_PAREN_OPEN == 84 && GK_TOKEN_DEL_BRACE_CLOSE == 89);
static_assert(GK_TOKEN_DEL_MINUS_MORE == 95 && GK_TOKEN_NUMBER_OF == 96);

#define TAB_SIZE (8)
#define INDENT_LEVEL_INIT (10)
#define INDENT_LEVEL_INC (8)

// ---------------------------------------------------------------------------
// Character window

static bool is_end(gk_lexer_t *lex) { return lex->chr0 == GK_LEXER_EOF; }
static bool is_char(gk_lexer_t *lex, unichar c) { return lex->chr0 == c; }
static bool is_char_or(gk_lexer_t *lex, unichar c1, unichar c2) { return lex->chr0 == c1 || lex->chr0 == c2; }
static bool is_char_or3(gk_lexer_t *lex, unichar c1, unichar c2, unichar c3) {
    return lex->chr0 == c1 || lex->chr0 == c2 || lex->chr0 == c3;
}
static bool is_char_following(gk_lexer_t *lex, unichar c) { return lex->chr1 == c; }
static bool is_char_following_or(gk_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr1 == c1 || lex->chr1 == c2;
}
static bool is_char_following_following(gk_lexer_t *lex, unichar c) { return lex->chr2 == c; }
static bool is_char_and(gk_lexer_t *lex, unichar c1, unichar c2) { return lex->chr0 == c1 && lex->chr1 == c2; }

static bool is_whitespace(gk_lexer_t *lex) { return unichar_isspace(lex->chr0); }
static bool is_letter(gk_lexer_t *lex) { return unichar_isalpha(lex->chr0); }
static bool is_digit(gk_lexer_t *lex) { return unichar_isdigit(lex->chr0); }
static bool is_following_digit(gk_lexer_t *lex) { return unichar_isdigit(lex->chr1); }
static bool is_following_base_char(gk_lexer_t *lex) {
    unichar c = lex->chr1 | 0x20;
    return c == 'b' || c == 'o' || c == 'x';
}
static bool is_following_odigit(gk_lexer_t *lex) { return lex->chr1 >= '0' && lex->chr1 <= '7'; }
static bool is_non_ascii(unichar c) { return c >= 0x80 && c != GK_LEXER_EOF; }
// First character of a name: a letter, "_" or any byte of 0x80 or more
// (identifiers are not checked for being valid UTF-8 letters).
static bool is_head_of_identifier(gk_lexer_t *lex) {
    return is_letter(lex) || lex->chr0 == '_' || is_non_ascii(lex->chr0);
}
static bool is_tail_of_identifier(gk_lexer_t *lex) { return is_head_of_identifier(lex) || is_digit(lex); }

// One byte from the injected f-string text (0 once it is used up) or the reader.
static unichar read_raw(gk_lexer_t *lex) {
    if (lex->fstring_args_idx) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            return (uint8_t)lex->fstring_args.buf[lex->fstring_args_idx++];
        }
        return 0;
    }
    return (unichar)lex->reader.readbyte(lex->reader.data);
}

static void next_char(gk_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = (((lex->column + TAB_SIZE - 1) / TAB_SIZE) * TAB_SIZE) + 1;
    } else {
        lex->column += 1;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = read_raw(lex);

    if (lex->chr1 == '\r') {
        // CR and CR LF are one newline.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_raw(lex);
        }
    }
    // The last line always ends with a newline.
    if (lex->chr2 == GK_LEXER_EOF && lex->chr1 != GK_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }

    if (lex->fstring_args_idx && lex->chr0 == 0) {
        // The injected text is used up: back to the source.
        lex->chr0 = lex->chr0_saved;
        lex->chr1 = lex->chr1_saved;
        lex->chr2 = lex->chr2_saved;
        vstr_reset(&lex->fstring_args);
        lex->fstring_args_idx = 0;
    }
}

static void indent_push(gk_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level,
                                    lex->alloc_indent_level + INDENT_LEVEL_INC);
        lex->alloc_indent_level += INDENT_LEVEL_INC;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}
static size_t indent_top(gk_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }
static void indent_pop(gk_lexer_t *lex) { lex->num_indent_level -= 1; }

// Skips spaces, comments and explicit line joins; newlines too unless
// `stop_at_newline` is set and no bracket is open (then chr0 is "\n").
static void skip_whitespace(gk_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                break;
            }
            next_char(lex);
        } else if (is_whitespace(lex)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// String and bytes literals

// Reads `num_digits` hex digits that follow chr0; false if one is missing
// (the digits read so far are consumed).
static bool get_hex(gk_lexer_t *lex, size_t num_digits, gk_uint_t *result) {
    gk_uint_t num = 0;
    while (num_digits-- != 0) {
        unichar c = lex->chr1;
        if (!unichar_isxdigit(c)) {
            return false;
        }
        next_char(lex);
        num = (num << 4) + unichar_xdigit_value(c);
    }
    *result = num;
    return true;
}

// Copies an f-string field's expression (chr0 is just past its "{") to
// fstring_args as "(expr),"; stops before the ":", "}" or "!r"/"!s" that ends it
// at bracket depth 0. An expression ending in "=" is also copied into the
// literal text, and the "=" leaves the arguments.
static void parse_fstring_field(gk_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t expr_start = lex->fstring_args.len;
    gk_int_t depth = 0;
    while (!is_end(lex)) {
        if (depth == 0) {
            if (is_char_or(lex, ':', '}')) {
                break;
            }
            if (is_char(lex, '!') && is_char_following_or(lex, 'r', 's')
                && (is_char_following_following(lex, ':') || is_char_following_following(lex, '}'))) {
                break;
            }
        }
        if (is_char_or(lex, '[', '{')) {
            depth += 1;
        } else if (is_char_or(lex, ']', '}')) {
            depth -= 1;
        }
        vstr_add_byte(&lex->fstring_args, (uint8_t)lex->chr0);
        next_char(lex);
    }
    size_t expr_len = lex->fstring_args.len - expr_start;
    if (expr_len > 0 && lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        // Self-documenting field: the text "expr=" goes into the literal.
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + expr_start, expr_len);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_strn(&lex->fstring_args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
}

// One escape sequence; chr0 is the character after the backslash. Returns the
// value to append, or GK_LEXER_EOF for nothing (a joined line, or an invalid
// escape, which also marks the token INVALID). `*keep_backslash` asks the
// caller to keep the backslash with the character.
static unichar parse_escape(gk_lexer_t *lex, bool is_bytes, bool *keep_backslash) {
    unichar c = lex->chr0;
    *keep_backslash = false;
    switch (c) {
        case '\n': return GK_LEXER_EOF;
        case '\\': case '\'': case '"': return c;
        case 'a': return 0x07;
        case 'b': return 0x08;
        case 'f': return 0x0c;
        case 'n': return 0x0a;
        case 'r': return 0x0d;
        case 't': return 0x09;
        case 'v': return 0x0b;
        case 'N':
            gk_raise_NotImplementedError(GK_ERROR_TEXT("unicode name escapes"));
        case 'x':
        case 'u':
        case 'U': {
            size_t num_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            if (c != 'x' && is_bytes) {
                *keep_backslash = true;
                return c;
            }
            gk_uint_t value;
            if (!get_hex(lex, num_digits, &value)) {
                lex->tok_kind = GK_TOKEN_INVALID;
                return GK_LEXER_EOF;
            }
            if (value >= 0x110000) {
                // Also keeps the all-ones value from looking like "nothing".
                lex->tok_kind = GK_TOKEN_INVALID;
                return GK_LEXER_EOF;
            }
            return (unichar)value;
        }
        default:
            if (c >= '0' && c <= '7') {
                unichar num = c - '0';
                for (int i = 0; i < 2 && is_following_odigit(lex); ++i) {
                    next_char(lex);
                    num = num * 8 + (lex->chr0 - '0');
                }
                return num;
            }
            *keep_backslash = true;
            return c;
    }
}

// One literal; chr0 is its opening quote.
static void parse_string_literal(gk_lexer_t *lex, bool is_raw, bool is_fstring) {
    bool is_bytes = lex->tok_kind == GK_TOKEN_BYTES;
    unichar quote_char = lex->chr0;
    size_t num_quotes;
    if (is_char_following(lex, quote_char) && is_char_following_following(lex, quote_char)) {
        num_quotes = 3;
        next_char(lex);
        next_char(lex);
    } else {
        num_quotes = 1;
    }
    next_char(lex);

    if (is_fstring && lex->fstring_args.len == 0) {
        vstr_add_strn(&lex->fstring_args, ".format(", 8);
    }

    size_t n_closing = 0;
    while (!is_end(lex) && (num_quotes > 1 || !is_char(lex, '\n')) && n_closing < num_quotes) {
        if (is_char(lex, quote_char)) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (uint8_t)quote_char);
            next_char(lex);
            continue;
        }
        n_closing = 0;
        if (is_fstring && is_char(lex, '{')) {
            if (is_char_following(lex, '{')) {
                // "{{" stays as it is for str.format.
                vstr_add_strn(&lex->vstr, "{{", 2);
                next_char(lex);
                next_char(lex);
            } else if (lex->fstring_args_idx != 0) {
                // A field of an f-string inside another one's field: its
                // expression would be read from, and copied onto, the very
                // argument text being injected, without end. Rejected.
                lex->tok_kind = GK_TOKEN_MALFORMED_FSTRING;
                vstr_add_byte(&lex->vstr, '{');
                next_char(lex);
            } else {
                next_char(lex);
                parse_fstring_field(lex);
                // The rest of the field (conversion, format, "}") is literal text.
            }
            continue;
        }
        if (is_char(lex, '\\')) {
            next_char(lex);
            if (is_end(lex)) {
                break;
            }
            if (is_raw) {
                // Raw: the backslash and the character after it both stay.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
                continue;
            }
            bool keep_backslash;
            unichar c = parse_escape(lex, is_bytes, &keep_backslash);
            if (keep_backslash) {
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)c);
            } else if (c != GK_LEXER_EOF) {
                if (c < 0x80 || is_bytes) {
                    if (c > 0xff) {
                        lex->tok_kind = GK_TOKEN_INVALID;
                    } else {
                        vstr_add_byte(&lex->vstr, (uint8_t)c);
                    }
                } else {
                    vstr_add_char(&lex->vstr, c);
                }
            }
            next_char(lex);
            continue;
        }
        // A source byte, copied as it is (UTF-8 passes through unchanged).
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    }

    if (n_closing < num_quotes) {
        lex->tok_kind = GK_TOKEN_LONELY_STRING_OPEN;
    } else {
        vstr_cut_tail_bytes(&lex->vstr, n_closing);
    }
}

// Does a string or bytes literal start at chr0? Sets the prefix length and
// the literal's properties.
static bool string_literal_start(gk_lexer_t *lex, size_t *prefix_len, bool *is_bytes, bool *is_raw,
                                 bool *is_fstring) {
    *is_bytes = *is_raw = *is_fstring = false;
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    auto is_quote = [](unichar c) { return c == '\'' || c == '"'; };
    if (is_quote(c0)) {
        *prefix_len = 0;
        return true;
    }
    if (is_quote(c1) && (c0 == 'b' || c0 == 'r' || c0 == 'u' || c0 == 'f')) {
        *prefix_len = 1;
        *is_bytes = c0 == 'b';
        *is_raw = c0 == 'r';
        *is_fstring = c0 == 'f';
        return true;
    }
    if (is_quote(c2)) {
        if ((c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b')) {
            *prefix_len = 2;
            *is_bytes = *is_raw = true;
            return true;
        }
        if ((c0 == 'f' && c1 == 'r') || (c0 == 'r' && c1 == 'f')) {
            *prefix_len = 2;
            *is_fstring = *is_raw = true;
            return true;
        }
    }
    return false;
}

// Names and str literals become interned strings and str objects, whose text
// everything else may walk as UTF-8 without checking: source bytes that are
// not valid UTF-8 make the token INVALID instead.
static void reject_invalid_utf8(gk_lexer_t *lex) {
    if ((lex->tok_kind == GK_TOKEN_STRING || lex->tok_kind == GK_TOKEN_NAME)
        && !utf8_check((const uint8_t *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = GK_TOKEN_INVALID;
    }
}

// A run of adjacent literals of one kind, joined into one token.
static void lex_strings(gk_lexer_t *lex) {
    bool first = true;
    size_t prefix_len;
    bool is_bytes, is_raw, is_fstring;
    while (string_literal_start(lex, &prefix_len, &is_bytes, &is_raw, &is_fstring)) {
        gk_token_kind_t kind = is_bytes ? GK_TOKEN_BYTES : GK_TOKEN_STRING;
        if (first) {
            lex->tok_kind = kind;
        } else if (kind != lex->tok_kind) {
            // A different kind (or a token already marked bad) ends the run.
            break;
        }
        while (prefix_len-- != 0) {
            next_char(lex);
        }
        parse_string_literal(lex, is_raw, is_fstring);
        skip_whitespace(lex, true);
        first = false;
    }
    reject_invalid_utf8(lex);
}

// ---------------------------------------------------------------------------
// Names, numbers, operators

// The keywords in byte order; keyword i is token GK_TOKEN_KW_FALSE + i.
static const char *const keyword_table[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
    "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
    "while", "with", "yield",
};
static_assert(GK_ARRAY_SIZE(keyword_table) == GK_TOKEN_KW_YIELD - GK_TOKEN_KW_FALSE + 1);

// strcmp order of a counted name against a NUL-terminated keyword.
static int compare_name(const char *name, size_t len, const char *kw) {
    for (size_t i = 0; i < len; ++i) {
        uint8_t a = (uint8_t)name[i], b = (uint8_t)kw[i];
        if (b == 0 || a != b) {
            return b == 0 ? 1 : (a < b ? -1 : 1);
        }
    }
    return kw[len] == 0 ? 0 : -1;
}

static void lex_name(gk_lexer_t *lex) {
    lex->tok_kind = GK_TOKEN_NAME;
    do {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    } while (is_tail_of_identifier(lex));

    reject_invalid_utf8(lex);
    for (size_t i = 0; i < GK_ARRAY_SIZE(keyword_table); ++i) {
        int cmp = compare_name(lex->vstr.buf, lex->vstr.len, keyword_table[i]);
        if (cmp == 0) {
            lex->tok_kind = (gk_token_kind_t)(GK_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == GK_TOKEN_KW___DEBUG__) {
                lex->tok_kind = GK_STATE_VM(gk_optimise_value) == 0 ? GK_TOKEN_KW_TRUE : GK_TOKEN_KW_FALSE;
            }
            break;
        }
        if (cmp < 0) {
            break; // sorts before this keyword, so before all later ones
        }
    }
}

// Stores the number's text (without "_"); its validation is left to the
// number parser.
static void lex_number(gk_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = GK_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = GK_TOKEN_INTEGER;
        forced_integer = is_char(lex, '0') && is_following_base_char(lex);
    }
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        if (!forced_integer && is_char_or(lex, 'e', 'E')) {
            lex->tok_kind = GK_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (is_letter(lex) || is_digit(lex) || is_char(lex, '.')) {
            if (is_char_or3(lex, '.', 'j', 'J')) {
                lex->tok_kind = GK_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            next_char(lex);
        } else if (is_char(lex, '_')) {
            next_char(lex);
        } else {
            break;
        }
    }
}

// Operators: a primary character starts a token; each following modifier is
// "e" + char (if the next character is char, take it and stop) or "c" + char
// (if it is char, take it and test the remaining modifiers on the next one).
// Every primary and modifier takes the next entry of tok_enc_kind.
static const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=";
static const uint8_t tok_enc_kind[] = {
    GK_TOKEN_DEL_PAREN_OPEN, GK_TOKEN_DEL_PAREN_CLOSE,
    GK_TOKEN_DEL_BRACKET_OPEN, GK_TOKEN_DEL_BRACKET_CLOSE,
    GK_TOKEN_DEL_BRACE_OPEN, GK_TOKEN_DEL_BRACE_CLOSE,
    GK_TOKEN_DEL_COMMA, GK_TOKEN_DEL_SEMICOLON, GK_TOKEN_OP_TILDE,
    GK_TOKEN_DEL_COLON, GK_TOKEN_OP_ASSIGN,
    GK_TOKEN_OP_LESS, GK_TOKEN_OP_LESS_EQUAL, GK_TOKEN_OP_DBL_LESS, GK_TOKEN_DEL_DBL_LESS_EQUAL,
    GK_TOKEN_OP_MORE, GK_TOKEN_OP_MORE_EQUAL, GK_TOKEN_OP_DBL_MORE, GK_TOKEN_DEL_DBL_MORE_EQUAL,
    GK_TOKEN_OP_STAR, GK_TOKEN_DEL_STAR_EQUAL, GK_TOKEN_OP_DBL_STAR, GK_TOKEN_DEL_DBL_STAR_EQUAL,
    GK_TOKEN_OP_PLUS, GK_TOKEN_DEL_PLUS_EQUAL,
    GK_TOKEN_OP_MINUS, GK_TOKEN_DEL_MINUS_EQUAL, GK_TOKEN_DEL_MINUS_MORE,
    GK_TOKEN_OP_AMPERSAND, GK_TOKEN_DEL_AMPERSAND_EQUAL,
    GK_TOKEN_OP_PIPE, GK_TOKEN_DEL_PIPE_EQUAL,
    GK_TOKEN_OP_SLASH, GK_TOKEN_DEL_SLASH_EQUAL, GK_TOKEN_OP_DBL_SLASH, GK_TOKEN_DEL_DBL_SLASH_EQUAL,
    GK_TOKEN_OP_PERCENT, GK_TOKEN_DEL_PERCENT_EQUAL,
    GK_TOKEN_OP_CARET, GK_TOKEN_DEL_CARET_EQUAL,
    GK_TOKEN_OP_AT, GK_TOKEN_DEL_AT_EQUAL,
    GK_TOKEN_DEL_EQUAL, GK_TOKEN_OP_DBL_EQUAL,
};
static_assert(sizeof(tok_enc) - 1 == 66, "the operator encoding is 66 characters");
static_assert(GK_ARRAY_SIZE(tok_enc_kind) == 44, "one kind per primary and modifier");

static void lex_operator(gk_lexer_t *lex) {
    if (is_char(lex, '!')) {
        next_char(lex);
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = GK_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = GK_TOKEN_INVALID;
        }
        return;
    }
    if (is_char(lex, '.')) {
        if (is_char_following(lex, '.') && is_char_following_following(lex, '.')) {
            next_char(lex);
            next_char(lex);
            next_char(lex);
            lex->tok_kind = GK_TOKEN_ELLIPSIS;
        } else {
            next_char(lex);
            lex->tok_kind = GK_TOKEN_DEL_PERIOD;
        }
        return;
    }

    const char *t = tok_enc;
    size_t idx = 0;
    for (; *t != 0; ++idx) {
        if (*t == 'e' || *t == 'c') {
            t += 2; // a modifier of a primary that did not match
        } else if (is_char(lex, (uint8_t)*t)) {
            break;
        } else {
            t += 1;
        }
    }
    if (*t == 0) {
        // Not an operator character at all.
        next_char(lex);
        lex->tok_kind = GK_TOKEN_INVALID;
        return;
    }

    next_char(lex);
    lex->tok_kind = (gk_token_kind_t)tok_enc_kind[idx];
    t += 1;
    idx += 1;
    for (; *t == 'e' || *t == 'c'; t += 2, idx += 1) {
        if (is_char(lex, (uint8_t)t[1])) {
            next_char(lex);
            lex->tok_kind = (gk_token_kind_t)tok_enc_kind[idx];
            if (*t == 'e') {
                break;
            }
        } else if (*t == 'c') {
            break; // the extension did not match; nor can what follows it
        }
    }

    if (lex->tok_kind == GK_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == GK_TOKEN_DEL_BRACKET_OPEN
        || lex->tok_kind == GK_TOKEN_DEL_BRACE_OPEN) {
        lex->nested_bracket_level += 1;
    } else if (lex->tok_kind == GK_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == GK_TOKEN_DEL_BRACKET_CLOSE
               || lex->tok_kind == GK_TOKEN_DEL_BRACE_CLOSE) {
        lex->nested_bracket_level -= 1;
    }
}

// ---------------------------------------------------------------------------
// Tokens

void gk_lexer_to_next(gk_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        // Inject ".format(...)" ahead of the rest of the source.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (uint8_t)lex->fstring_args.buf[0];
        lex->chr1 = (uint8_t)lex->fstring_args.buf[1];
        lex->chr2 = (uint8_t)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = GK_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = GK_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (is_char(lex, '\n')) {
        // End of a logical line: measure the indentation of the next one.
        lex->tok_kind = GK_TOKEN_NEWLINE;
        next_char(lex);
        skip_whitespace(lex, false);
        size_t indent = lex->column - 1;
        if (indent == indent_top(lex)) {
            // same block
        } else if (indent > indent_top(lex)) {
            indent_push(lex, indent);
            lex->emit_dent += 1;
        } else {
            while (indent < indent_top(lex)) {
                indent_pop(lex);
                lex->emit_dent -= 1;
            }
            if (indent != indent_top(lex)) {
                // The fault is the next line's indentation: report it there,
                // not on the line that just ended.
                lex->tok_kind = GK_TOKEN_DEDENT_MISMATCH;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = GK_TOKEN_END;
    } else {
        size_t prefix_len;
        bool is_bytes, is_raw, is_fstring;
        if (string_literal_start(lex, &prefix_len, &is_bytes, &is_raw, &is_fstring)) {
            lex_strings(lex);
        } else if (is_head_of_identifier(lex)) {
            lex_name(lex);
        } else if (is_digit(lex) || (is_char(lex, '.') && is_following_digit(lex))) {
            lex_number(lex);
        } else {
            lex_operator(lex);
        }
    }
}

// ---------------------------------------------------------------------------
// Construction

namespace {
// Until the lexer is complete, an exception (memory exhaustion, or "\N" in
// the first token) must still close the reader it was handed.
struct lexer_new_guard_t {
    nlr_jump_callback_node_t callback;
    gk_reader_t *reader;
    gk_lexer_t *lex;
};
} // namespace

static void lexer_new_abandon(void *ctx) {
    lexer_new_guard_t *guard = (lexer_new_guard_t *)ctx;
    if (guard->lex != nullptr) {
        gk_lexer_free(guard->lex); // its fields are zero until set
    } else {
        guard->reader->close(guard->reader->data);
    }
}

gk_lexer_t *gk_lexer_new(qstr src_name, gk_reader_t reader) {
    lexer_new_guard_t guard;
    guard.reader = &reader;
    guard.lex = nullptr;
    nlr_push_jump_callback(&guard.callback, lexer_new_abandon);

    gk_lexer_t *lex = m_new_obj(gk_lexer_t);
    lex->reader = reader;
    guard.lex = lex;
    lex->source_name = src_name;
    lex->line = 1;
    lex->column = (size_t)-2; // three next_char calls bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = INDENT_LEVEL_INIT;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->fstring_args_idx = 0;

    lex->chr0 = lex->chr1 = lex->chr2 = GK_LEXER_EOF;
    next_char(lex);
    next_char(lex);
    next_char(lex);

    gk_lexer_to_next(lex);
    // A first token off column 1 is an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != GK_TOKEN_NEWLINE) {
        lex->tok_kind = GK_TOKEN_INDENT;
    }
    nlr_pop_jump_callback(false);
    return lex;
}

gk_lexer_t *gk_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    gk_reader_t reader;
    gk_reader_new_mem(&reader, (const uint8_t *)str, len, free_len);
    return gk_lexer_new(src_name, reader);
}

#if GORSK_READER_HOST_FILE
gk_lexer_t *gk_lexer_new_from_file(qstr filename) {
    gk_reader_t reader;
    gk_reader_new_file(&reader, filename);
    return gk_lexer_new(filename, reader);
}
#endif

void gk_lexer_free(gk_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}

// ---------------------------------------------------------------------------
// Names for dumps

static const char *const token_names[] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING",
    "NEWLINE", "INDENT", "DEDENT",
    "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS",
    "KW_FALSE", "KW_NONE", "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT", "KW_ASYNC",
    "KW_AWAIT", "KW_BREAK", "KW_CLASS", "KW_CONTINUE", "KW_DEF", "KW_DEL", "KW_ELIF", "KW_ELSE",
    "KW_EXCEPT", "KW_FINALLY", "KW_FOR", "KW_FROM", "KW_GLOBAL", "KW_IF", "KW_IMPORT", "KW_IN",
    "KW_IS", "KW_LAMBDA", "KW_NONLOCAL", "KW_NOT", "KW_OR", "KW_PASS", "KW_RAISE", "KW_RETURN",
    "KW_TRY", "KW_WHILE", "KW_WITH", "KW_YIELD",
    "OP_ASSIGN", "OP_TILDE", "OP_LESS", "OP_MORE", "OP_DBL_EQUAL", "OP_LESS_EQUAL", "OP_MORE_EQUAL",
    "OP_NOT_EQUAL", "OP_PIPE", "OP_CARET", "OP_AMPERSAND", "OP_DBL_LESS", "OP_DBL_MORE", "OP_PLUS",
    "OP_MINUS", "OP_STAR", "OP_AT", "OP_DBL_SLASH", "OP_SLASH", "OP_PERCENT", "OP_DBL_STAR",
    "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL", "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL",
    "DEL_DBL_MORE_EQUAL", "DEL_PLUS_EQUAL", "DEL_MINUS_EQUAL", "DEL_STAR_EQUAL", "DEL_AT_EQUAL",
    "DEL_DBL_SLASH_EQUAL", "DEL_SLASH_EQUAL", "DEL_PERCENT_EQUAL", "DEL_DBL_STAR_EQUAL",
    "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE", "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE", "DEL_BRACE_OPEN",
    "DEL_BRACE_CLOSE", "DEL_COMMA", "DEL_COLON", "DEL_PERIOD", "DEL_SEMICOLON", "DEL_EQUAL",
    "DEL_MINUS_MORE",
};
static_assert(GK_ARRAY_SIZE(token_names) == GK_TOKEN_NUMBER_OF);

const char *gk_token_kind_name(gk_token_kind_t kind) {
    return kind < GK_TOKEN_NUMBER_OF ? token_names[kind] : "?";
}
