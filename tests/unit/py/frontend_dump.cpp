// Token and tree dumps (see frontend_dump.h).
#include "tests/unit/py/frontend_dump.h"

#include <cstdio>

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"

namespace {

// Turns lexer and parser results into one-line strings. The token dump steps a lexer and builds
// its string directly, while the tree and error dumps print through a sink that collects the
// interpreter's print output.
struct sink_t {
    gk_print_t print;
    std::string text;
    // The callback gets this object's address, so a sink has to stay where it was built while
    // printing.
    sink_t() : print{this, [](void *data, const char *str, size_t len) {
                         static_cast<sink_t *>(data)->text.append(str, len);
                     }} {}
};

void append_escaped(std::string &out, const char *s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        // Unsigned keeps a byte such as 0xc3 from sign-extending, so it prints as \xc3.
        unsigned char c = (unsigned char)s[i];
        // Space and backslash are escaped too, so a space only separates tokens: "a b" becomes
        // a\x20b.
        if (c >= 0x21 && c < 0x7f && c != '\\') {
            out += (char)c;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
}

gk_lexer_t *new_lexer(const std::string &src) {
    return gk_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
}

} // namespace

std::string frontend_dump_tokens(const std::string &src, bool with_lines) {
    std::string out;
    gk_lexer_t *lex = new_lexer(src);
    for (;;) {
        if (!out.empty()) {
            out += ' ';
        }
        // A new lexer already holds its first token, so printing comes before advancing.
        out += gk_token_kind_name(lex->tok_kind);
        switch (lex->tok_kind) {
            case GK_TOKEN_NAME:
            case GK_TOKEN_INTEGER:
            case GK_TOKEN_FLOAT_OR_IMAG:
            case GK_TOKEN_STRING:
            case GK_TOKEN_BYTES:
                out += ':';
                append_escaped(out, lex->vstr.buf, lex->vstr.len);
                break;
            default:
                break;
        }
        if (with_lines) {
            out += '@' + std::to_string(lex->tok_line);
        }
        if (lex->tok_kind == GK_TOKEN_END) {
            break;
        }
        gk_lexer_to_next(lex);
    }
    gk_lexer_free(lex);
    return out;
}

std::string frontend_dump_tree(const std::string &src, gk_parse_input_kind_t kind, bool with_lines) {
    gk_parse_tree_t tree = gk_parse(new_lexer(src), kind);
    sink_t sink;
    gk_parse_node_print(&sink.print, tree.root, with_lines);
    // Cleared only after printing, which still reads the nodes.
    gk_parse_tree_clear(&tree);
    return sink.text;
}

std::string frontend_parse_error(const std::string &src, gk_parse_input_kind_t kind) {
    nlr_buf_t nlr;
    // A raise during the parse returns here a second time with a nonzero value and continues below
    // the block.
    if (nlr_push(&nlr) == 0) {
        gk_parse_tree_t tree = gk_parse(new_lexer(src), kind);
        // Popped before returning, because the handler record lives in this stack frame.
        nlr_pop();
        gk_parse_tree_clear(&tree);
        return "";
    }
    gk_obj_t exc = nlr.ret_val;
    sink_t sink;
    gk_printf(&sink.print, "%s: ", gk_obj_get_type_str(exc));
    gk_obj_print_helper(&sink.print, exc, PRINT_STR);
    size_t n;
    size_t *tb;
    gk_obj_exception_get_traceback(exc, &n, &tb);
    // Entries take three words each, the line second; without an entry the suffix is left out.
    if (n >= 3) {
        gk_printf(&sink.print, " @%u", (unsigned)tb[1]);
    }
    return sink.text;
}

