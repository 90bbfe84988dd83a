// The lexer: source texts against token streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "py/lexer.h"
#include "tests/unit/py/frontend_fixture.h"

namespace {

struct token_case {
    const char *src;
    const char *tokens;
};

class LexerTest : public FrontendTest {};

// Lines, indentation and brackets.
const token_case layout_cases[] = {
    {"", "END"},
    {"x = 1\n", "NAME:x DEL_EQUAL INTEGER:1 NEWLINE END"},
    // The last line always ends with NEWLINE, before the final DEDENTs.
    {"if x:\n  y", "KW_IF NAME:x DEL_COLON NEWLINE INDENT NAME:y NEWLINE DEDENT END"},
    {"if x:\n  if y:\n    z\nw\n",
     "KW_IF NAME:x DEL_COLON NEWLINE INDENT KW_IF NAME:y DEL_COLON NEWLINE INDENT NAME:z NEWLINE DEDENT DEDENT "
     "NAME:w NEWLINE END"},
    // Blank lines, comment lines and trailing spaces leave no tokens.
    {"a\n\n   \n  # c\nb  # d\n", "NAME:a NEWLINE NAME:b NEWLINE END"},
    // A tab indents to the next multiple of 8: same level as 8 spaces.
    {"if x:\n\ty\n        z\n", "KW_IF NAME:x DEL_COLON NEWLINE INDENT NAME:y NEWLINE NAME:z NEWLINE DEDENT END"},
    {"if x:\n  \ty\n        z\n", "KW_IF NAME:x DEL_COLON NEWLINE INDENT NAME:y NEWLINE NAME:z NEWLINE DEDENT END"},
    // Dedenting to a column not on the stack.
    {"if x:\n    y\n  z\n", "KW_IF NAME:x DEL_COLON NEWLINE INDENT NAME:y DEDENT_MISMATCH DEDENT NAME:z NEWLINE END"},
    // Inside brackets newlines and indentation do not count.
    {"f(1,\n      2)\n", "NAME:f DEL_PAREN_OPEN INTEGER:1 DEL_COMMA INTEGER:2 DEL_PAREN_CLOSE NEWLINE END"},
    {"x = [\n  1\n]\ny\n",
     "NAME:x DEL_EQUAL DEL_BRACKET_OPEN INTEGER:1 DEL_BRACKET_CLOSE NEWLINE NAME:y NEWLINE END"},
    // Explicit line joining.
    {"x = 1 + \\\n    2\n", "NAME:x DEL_EQUAL INTEGER:1 OP_PLUS INTEGER:2 NEWLINE END"},
    // A first token off column 1 becomes INDENT (an unexpected indent); a
    // first comment does not.
    {"  x\n", "INDENT NEWLINE END"},
    {"  # c\nx\n", "NEWLINE NAME:x NEWLINE END"},
};

TEST_F(LexerTest, LayoutTokens) {
    for (const auto &c : layout_cases) {
        EXPECT_EQ(tokens(c.src), c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, LineEndsCountOneLineEach) {
    EXPECT_EQ(tokens("a\r\nb\rc\nd", true),
              "NAME:a@1 NEWLINE@1 NAME:b@2 NEWLINE@2 NAME:c@3 NEWLINE@3 NAME:d@4 NEWLINE@4 END@5");
    EXPECT_EQ(tokens("'''x\r\ny'''", true), "STRING:x\\x0ay@1 NEWLINE@2 END@3");
}

// Names, keywords, numbers and operators.
const token_case atom_cases[] = {
    {"False None True and as assert async await break class continue def del elif else except finally for "
     "from global if import in is lambda nonlocal not or pass raise return try while with yield",
     "KW_FALSE KW_NONE KW_TRUE KW_AND KW_AS KW_ASSERT KW_ASYNC KW_AWAIT KW_BREAK KW_CLASS KW_CONTINUE KW_DEF "
     "KW_DEL KW_ELIF KW_ELSE KW_EXCEPT KW_FINALLY KW_FOR KW_FROM KW_GLOBAL KW_IF KW_IMPORT KW_IN KW_IS KW_LAMBDA "
     "KW_NONLOCAL KW_NOT KW_OR KW_PASS KW_RAISE KW_RETURN KW_TRY KW_WHILE KW_WITH KW_YIELD NEWLINE END"},
    // Near-keywords are names; bytes of 0x80 and more are name characters.
    {"iff Yield _if a1 __debug \xc3\xa9t\xc3\xa9 i\xc3\xa9",
     "NAME:iff NAME:Yield NAME:_if NAME:a1 NAME:__debug NAME:\\xc3\\xa9t\\xc3\\xa9 NAME:i\\xc3\\xa9 NEWLINE END"},
    {"1_000 0x1e5 0X1E5 0b101 0o17 1e5 1E+5 1e-5 1. .5 3j 1.5J 1__2 00",
     "INTEGER:1000 INTEGER:0x1e5 INTEGER:0X1E5 INTEGER:0b101 INTEGER:0o17 FLOAT_OR_IMAG:1e5 FLOAT_OR_IMAG:1e+5 "
     "FLOAT_OR_IMAG:1e-5 FLOAT_OR_IMAG:1. FLOAT_OR_IMAG:.5 FLOAT_OR_IMAG:3j FLOAT_OR_IMAG:1.5J INTEGER:12 "
     "INTEGER:00 NEWLINE END"},
    // Validation is the number parser's job: the lexer takes letters along.
    {"0b2 12abc 1.2.3", "INTEGER:0b2 INTEGER:12abc FLOAT_OR_IMAG:1.2.3 NEWLINE END"},
    {"x.y ... . . .", "NAME:x DEL_PERIOD NAME:y ELLIPSIS DEL_PERIOD DEL_PERIOD DEL_PERIOD NEWLINE END"},
    {"( ) [ ] { } , ; ~ : :=",
     "DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACKET_OPEN DEL_BRACKET_CLOSE DEL_BRACE_OPEN DEL_BRACE_CLOSE DEL_COMMA "
     "DEL_SEMICOLON OP_TILDE DEL_COLON OP_ASSIGN NEWLINE END"},
    {"< <= << <<= > >= >> >>= * *= ** **=",
     "OP_LESS OP_LESS_EQUAL OP_DBL_LESS DEL_DBL_LESS_EQUAL OP_MORE OP_MORE_EQUAL OP_DBL_MORE DEL_DBL_MORE_EQUAL "
     "OP_STAR DEL_STAR_EQUAL OP_DBL_STAR DEL_DBL_STAR_EQUAL NEWLINE END"},
    {"+ += - -= -> & &= | |= / /= // //= % %= ^ ^= @ @= = == != !",
     "OP_PLUS DEL_PLUS_EQUAL OP_MINUS DEL_MINUS_EQUAL DEL_MINUS_MORE OP_AMPERSAND DEL_AMPERSAND_EQUAL OP_PIPE "
     "DEL_PIPE_EQUAL OP_SLASH DEL_SLASH_EQUAL OP_DBL_SLASH DEL_DBL_SLASH_EQUAL OP_PERCENT DEL_PERCENT_EQUAL "
     "OP_CARET DEL_CARET_EQUAL OP_AT DEL_AT_EQUAL DEL_EQUAL OP_DBL_EQUAL OP_NOT_EQUAL INVALID NEWLINE END"},
    // Longest match, token by token.
    {"a<<<b->c**-d", "NAME:a OP_DBL_LESS OP_LESS NAME:b DEL_MINUS_MORE NAME:c OP_DBL_STAR OP_MINUS NAME:d NEWLINE END"},
    {"$ ? `", "INVALID INVALID INVALID NEWLINE END"},
    // Names must be valid UTF-8.
    {"a\xff b\xc3 \xe9t\xe9", "INVALID INVALID INVALID NEWLINE END"},
};

TEST_F(LexerTest, NamesNumbersOperators) {
    for (const auto &c : atom_cases) {
        EXPECT_EQ(tokens(c.src), c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, DebugFollowsOptimisationLevel) {
    EXPECT_EQ(tokens("__debug__"), "KW_TRUE NEWLINE END");
    GK_STATE_VM(gk_optimise_value) = 1;
    EXPECT_EQ(tokens("__debug__"), "KW_FALSE NEWLINE END");
}

// String and bytes literals.
const token_case string_cases[] = {
    {"'ab' \"cd\"", "STRING:abcd NEWLINE END"},
    {"'a' b'c' 'd'", "STRING:a BYTES:c STRING:d NEWLINE END"},
    {"'''a'b\"\"c''' \"\"\"x\ny\"\"\"", "STRING:a'b\"\"cx\\x0ay NEWLINE END"},
    {"'' \"\"\"\"\"\" x", "STRING: NAME:x NEWLINE END"},
    {"u'a' r'\\n' R", "STRING:a\\x5cn NAME:R NEWLINE END"},
    {"rb'\\x' br'\\'' b'x'", "BYTES:\\x5cx\\x5c'x NEWLINE END"},
    // Adjacent literals join across brackets' newlines.
    {"('a'\n 'b')", "DEL_PAREN_OPEN STRING:ab DEL_PAREN_CLOSE NEWLINE END"},
    // Escapes.
    {"'\\\\ \\' \\\" \\a\\b\\f\\n\\r\\t\\v'", "STRING:\\x5c\\x20'\\x20\"\\x20\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b NEWLINE END"},
    {"'\\101\\0\\08\\1234'", "STRING:A\\x00\\x008S4 NEWLINE END"},
    {"'\\x41\\u00e9\\U0001F600'", "STRING:A\\xc3\\xa9\\xf0\\x9f\\x98\\x80 NEWLINE END"},
    {"'a\\\nb'", "STRING:ab NEWLINE END"},
    {"'\\q\\8'", "STRING:\\x5cq\\x5c8 NEWLINE END"},
    {"b'\\x80\\xff\\u1234\\U00012345\\377'", "BYTES:\\x80\\xff\\x5cu1234\\x5cU00012345\\xff NEWLINE END"},
    {"'\\xc3'", "STRING:\\xc3\\x83 NEWLINE END"},
    // Source bytes in a str literal must be valid UTF-8; bytes take anything.
    {"'\xc3\xa9' '\xe0' b'\xe0'", "INVALID BYTES:\\xe0 NEWLINE END"},
    {"'\xc3\xa9'", "STRING:\\xc3\\xa9 NEWLINE END"},
    {"'a' '\xc3' 'b'", "INVALID NEWLINE END"},
    // Bad escapes make the token INVALID.
    {"'\\x4g'", "INVALID NEWLINE END"},
    {"'\\u12'", "INVALID NEWLINE END"},
    {"'\\U00110000'", "INVALID NEWLINE END"},
    {"b'\\400'", "INVALID NEWLINE END"},
    // Unterminated literals.
    {"'abc", "LONELY_STRING_OPEN NEWLINE END"},
    {"'abc\nx'", "LONELY_STRING_OPEN NEWLINE NAME:x LONELY_STRING_OPEN NEWLINE END"},
    {"'''abc\n", "LONELY_STRING_OPEN END"},
    {"'\\", "LONELY_STRING_OPEN END"},
};

TEST_F(LexerTest, StringLiterals) {
    for (const auto &c : string_cases) {
        EXPECT_EQ(tokens(c.src), c.tokens) << "source: " << c.src;
    }
}

// Also as the first token, when the lexer is still being made: the reader
// it was handed is closed all the same.
TEST_F(LexerTest, NamedUnicodeEscapeIsNotImplemented) {
    static int closes;
    closes = 0;
    for (const char *src : {"'\\N{DASH}'", "x = '\\N{DASH}'"}) {
        gk_obj_t exc = raised([&] {
            gk_reader_t reader;
            gk_reader_new_mem(&reader, (const uint8_t *)src, strlen(src), 0);
            static void (*mem_close)(void *);
            mem_close = reader.close;
            reader.close = [](void *data) {
                closes += 1;
                mem_close(data);
            };
            gk_lexer_t *lex = gk_lexer_new(GK_QSTR_, reader);
            gk_obj_t inner = raised([&] {
                while (lex->tok_kind != GK_TOKEN_END) {
                    gk_lexer_to_next(lex);
                }
            });
            gk_lexer_free(lex);
            if (inner != GK_OBJ_NULL) {
                nlr_raise(inner);
            }
        });
        EXPECT_TRUE(is_exception(exc, &gk_type_NotImplementedError, "unicode name escapes")) << src;
    }
    EXPECT_EQ(closes, 2);
}

// f-strings become format strings followed by the injected ".format(...)".
const token_case fstring_cases[] = {
    {"f'{x=}'",
     "STRING:x={} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_CLOSE NEWLINE END"},
    {"f'a{x}b{y!r:>4}'",
     "STRING:a{}b{!r:>4} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_OPEN NAME:y DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"f'{{x}}' + 1", "STRING:{{x}} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_CLOSE OP_PLUS INTEGER:1 NEWLINE END"},
    // Brackets inside a field; ":" inside [] does not end it.
    {"f'{d[1:2]:x}'",
     "STRING:{:x} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:d DEL_BRACKET_OPEN INTEGER:1 DEL_COLON "
     "INTEGER:2 DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    // Joined with a plain literal; the rest of the line follows the injection.
    {"print(f'{a}' 'b', c)",
     "NAME:print DEL_PAREN_OPEN STRING:{}b DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:a "
     "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE DEL_COMMA NAME:c DEL_PAREN_CLOSE NEWLINE END"},
    {"rf'\\n{x}'",
     "STRING:\\x5cn{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_CLOSE NEWLINE END"},
    // An unclosed field runs to the end of the input.
    {"f'{x", "LONELY_STRING_OPEN DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE "
             "DEL_COMMA DEL_PAREN_CLOSE END"},
    // A field of an f-string inside a field is rejected (its expression would
    // be copied onto the text being injected, without end).
    {"f'{f'{x}'}'",
     "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN MALFORMED_FSTRING DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_CLOSE NEWLINE END"},
    {"f'{f'{",
     "LONELY_STRING_OPEN DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN LONELY_STRING_OPEN DEL_PAREN_CLOSE "
     "DEL_COMMA DEL_PAREN_CLOSE END"},
    {"f'{f\"ab\"}'",
     "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN STRING:ab DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_CLOSE NEWLINE END"},
    // In a raw f-string a backslash keeps the brace after it as text.
    {"rf'\\{x}'", "STRING:\\x5c{x} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
};

TEST_F(LexerTest, FStrings) {
    for (const auto &c : fstring_cases) {
        EXPECT_EQ(tokens(c.src), c.tokens) << "source: " << c.src;
    }
}

} // namespace

namespace {

// The host file reader: the whole file arrives (also across its buffer
// refills), the file name is the source name, a missing file is OSError.
TEST_F(LexerTest, HostFileReader) {
    char path[] = "/tmp/gk_lexer_file_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string src = "x = 1\r\n" + std::string(300, '#') + "\ny = 'abc'";
    ASSERT_EQ(write(fd, src.data(), src.size()), (ssize_t)src.size());
    close(fd);
    std::string out;
    gk_obj_t exc = raised([&] {
        gk_lexer_t *lex = gk_lexer_new_from_file(qstr_from_str(path));
        EXPECT_STREQ(qstr_str(lex->source_name), path);
        while (lex->tok_kind != GK_TOKEN_END) {
            out += gk_token_kind_name(lex->tok_kind);
            out += ' ';
            gk_lexer_to_next(lex);
        }
        gk_lexer_free(lex);
    });
    unlink(path);
    EXPECT_EQ(exc, GK_OBJ_NULL);
    EXPECT_EQ(out, "NAME DEL_EQUAL INTEGER NEWLINE NAME DEL_EQUAL STRING NEWLINE ");

    exc = raised([&] { gk_lexer_free(gk_lexer_new_from_file(qstr_from_str("/nonexistent/x.py"))); });
    EXPECT_TRUE(is_exception(exc, &gk_type_OSError, nullptr));
}

} // namespace

namespace {

// Random block layouts (nested ifs, dedents by several levels, blank and
// comment lines at any indentation, bracketed and joined lines, with and
// without a final newline): the NEWLINE/INDENT/DEDENT structure agrees with
// CPython's tokenize (run at test time), other tokens shown as X.
const char layout_generator[] = R"PY(
import io, random, tokenize
random.seed(5)
for k in range(300):
    lines = []; depth = 0
    for i in range(random.randint(1, 12)):
        r = random.random(); ind = '    ' * depth
        if r < 0.25 and depth < 4:
            lines.append(ind + 'if x:'); depth += 1
            lines.append('    ' * depth + ('y = (1,\n  2)' if random.random() < 0.3 else 'z'))
        elif r < 0.45 and depth > 0:
            depth = random.randint(0, depth - 1); lines.append('    ' * depth + 'a')
        elif r < 0.55: lines.append('')
        elif r < 0.65: lines.append(' ' * random.randint(0, 9) + '# c')
        elif r < 0.75: lines.append(ind + 'b = [\n1,\n    2]  # t')
        elif r < 0.8: lines.append(ind + 'c = 1 + \\\n 2')
        else: lines.append(ind + 'd')
    src = '\n'.join(lines) + random.choice(['', '\n', '\n\n', '  '])
    out = []
    for t in tokenize.generate_tokens(io.StringIO(src).readline):
        name = tokenize.tok_name[t.type]
        if name in ('NL', 'COMMENT'): continue
        out.append({'ENDMARKER': 'END', 'NEWLINE': 'NEWLINE', 'INDENT': 'INDENT', 'DEDENT': 'DEDENT'}.get(name, 'X'))
    print(src.encode('unicode_escape').decode() + '\t' + ' '.join(out))
)PY";

std::string unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

TEST_F(LexerTest, LayoutAgreesWithCPython) {
    char path[] = "/tmp/gk_layout_gen_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, layout_generator, sizeof layout_generator - 1), (ssize_t)(sizeof layout_generator - 1));
    close(fd);
    FILE *p = popen((std::string("python3 ") + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string cases;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        cases.append(buf, n);
    }
    ASSERT_EQ(pclose(p), 0);
    unlink(path);

    std::istringstream lines(cases);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string src = unescape(line.substr(0, tab));
        // Leading blank lines give us one NEWLINE (CPython's are NL).
        std::istringstream toks(tokens(src));
        std::string t, ours;
        for (bool first = true; toks >> t; first = false) {
            std::string kind = t.substr(0, t.find(':'));
            if (first && kind == "NEWLINE") {
                continue;
            }
            if (kind != "NEWLINE" && kind != "INDENT" && kind != "DEDENT" && kind != "END") {
                kind = "X";
            }
            ours += (ours.empty() ? "" : " ") + kind;
        }
        EXPECT_EQ(ours, line.substr(tab + 1)) << "source:\n" << src;
        count += 1;
    }
    EXPECT_EQ(count, 300);
}

} // namespace

namespace {

// Random str and bytes literals built from plain characters and escapes
// (prefixes, quotes, octal, hex, \u and \U, unknown escapes, joined lines):
// the token's text agrees with CPython's value of the literal, encoded as
// UTF-8 for str. Sources and texts travel as hex.
const char escape_generator[] = R"PY(
import random, warnings
warnings.simplefilter('ignore')
random.seed(11)
pieces = ['a', ' ', '"', "'", '\\\\', "\\\\'", '\\\\"', '\\\\a', '\\\\b', '\\\\f', '\\\\n', '\\\\r', '\\\\t', '\\\\v',
          '\\\\0', '\\\\7', '\\\\12', '\\\\101', '\\\\377', '\\\\x41', '\\\\xff', '\\\\xAb', '\\\\q', '\\\\8',
          '\\\\u00e9', '\\\\u20AC', '\\\\U0001f600', '\\\\U00000041', '\\\\\n', '\u00e9', '{', '}']
for k in range(400):
    prefix = random.choice(['', 'b', 'r', 'u', 'br', 'rb'])
    quote = random.choice(["'", '"', "'''", '"""'])
    body = ''.join(random.choice(pieces) for _ in range(random.randint(0, 8)))
    if 'b' in prefix:
        body = body.replace('\u00e9', 'e')
    src = prefix + quote + body + quote
    try:
        value = eval(src)
    except SyntaxError:
        continue
    data = value if isinstance(value, bytes) else value.encode('utf-8')
    print(src.encode('utf-8').hex() + '\t' + ('BYTES' if 'b' in prefix else 'STRING') + ':' + data.hex())
)PY";

std::string run_python(const char *script) {
    char path[] = "/tmp/gk_lexer_gen_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, script, strlen(script)) != (ssize_t)strlen(script)) {
        return "";
    }
    close(fd);
    FILE *p = popen((std::string("python3 ") + path).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    if (p == nullptr || pclose(p) != 0) {
        out.clear();
    }
    unlink(path);
    return out;
}

std::string from_hex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    }
    return out;
}

TEST_F(LexerTest, EscapesAgreeWithCPython) {
    std::string cases = run_python(escape_generator);
    ASSERT_FALSE(cases.empty());
    std::istringstream lines(cases);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string src = from_hex(line.substr(0, tab));
        std::string got;
        gk_obj_t exc = raised([&] {
            gk_lexer_t *lex = gk_lexer_new_from_str_len(GK_QSTR_, src.data(), src.size(), 0);
            char hex[3];
            got = gk_token_kind_name(lex->tok_kind);
            got += ':';
            for (size_t i = 0; i < lex->vstr.len; ++i) {
                snprintf(hex, sizeof hex, "%02x", (uint8_t)lex->vstr.buf[i]);
                got += hex;
            }
            gk_lexer_free(lex);
        });
        ASSERT_EQ(exc, GK_OBJ_NULL);
        EXPECT_EQ(got, line.substr(tab + 1)) << "source: " << src;
        count += 1;
    }
    EXPECT_GT(count, 250);
}

} // namespace
