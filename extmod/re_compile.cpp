// The pattern compiler: pattern text to the byte program of re_program.h.
//
// One recursive descent serves both passes. The size pass runs it with no
// code buffer, counting bytes, instructions, groups and loop marks and
// checking every offset; the emit pass runs it again over a buffer of exactly
// that size. Items are appended left to right. A quantifier wraps the last
// item (the code since the start of the previous atom) by inserting a split
// in front of it and appending a jump; an alternation inserts a split in
// front of everything compiled so far at its level and appends a jump to the
// end of the alternation, patched when the level closes. Until then each
// such jump holds the distance back to the previous one (0 for the first),
// so the pending jumps form a chain through the code that the insertions in
// front of them leave intact.
//
// Alongside, each level tracks whether what it compiled can match the empty
// string: a repeat of such an item gets a loop mark (see re_program.h).
#include <cstring>

#include "extmod/re_program.h"
#include "py/stackctrl.h"
#include "py/unicode.h"

namespace {

constexpr int MAX_GROUPS = 63;
constexpr int MAX_CLASS_PAIRS = 127;
constexpr int MAX_SLOTS = 256;

struct compiler_t {
    const uint8_t *p;  // next pattern byte
    const uint8_t *end;
    uint8_t *code;     // null in the size pass
    int pc;            // code bytes so far
    int len;           // instructions so far
    int groups;        // capture groups opened so far
    int loops;         // loop marks so far
    int loop_base;     // slot of the first loop mark (emit pass)
    bool text;
};

bool fits(int offset) { return offset >= -128 && offset <= 127; }

void emit_byte(compiler_t *c, uint8_t byte) {
    if (c->code) {
        c->code[c->pc] = byte;
    }
    c->pc++;
}

void emit(compiler_t *c, uint8_t op) {
    emit_byte(c, op);
    c->len++;
}

void emit(compiler_t *c, uint8_t op, int arg) {
    emit(c, op);
    emit_byte(c, uint8_t(arg));
}

// Opens `n` bytes at `at`, moving the code from there on up.
void open_gap(compiler_t *c, int at, int n) {
    if (c->code) {
        memmove(c->code + at + n, c->code + at, size_t(c->pc - at));
    }
    c->pc += n;
}

// A two-byte instruction in a gap.
void put(compiler_t *c, int at, uint8_t op, int arg) {
    if (c->code) {
        c->code[at] = op;
        c->code[at + 1] = uint8_t(arg);
    }
    c->len++;
}

unichar unescape(unichar e) {
    switch (e) {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return e;
    }
}

bool is_named_class(uint8_t e) {
    return e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W';
}

// One character of the pattern: a byte, or over text a whole UTF-8 sequence.
// `start` and the return bound its bytes.
const uint8_t *next_char(const compiler_t *c, const uint8_t *start) {
    if (!c->text || *start < 0x80) {
        return start + 1;
    }
    const uint8_t *next = utf8_next_char(start);
    return next > c->end ? c->end : next;
}

// A class member or range bound: its value, and its bytes in the program.
struct class_char_t {
    unichar value;
    uint8_t bytes[4];
    size_t n_bytes;
};

// Reads one at c->p: an escape or a character. False at the end of the
// pattern, for a named class (which bounds no range) and for code point 0,
// which marks a named class in the program.
bool class_char(compiler_t *c, class_char_t *out) {
    bool escaped = c->p < c->end && *c->p == '\\';
    const uint8_t *start = c->p + (escaped ? 1 : 0);
    if (start >= c->end || (escaped && is_named_class(*start))) {
        return false;
    }
    c->p = next_char(c, start);
    out->n_bytes = size_t(c->p - start);
    memcpy(out->bytes, start, out->n_bytes);
    out->value = out->n_bytes > 1 ? utf8_get_char(start) : *start;
    if (escaped && out->n_bytes == 1) {
        out->value = unescape(out->value);
        out->bytes[0] = uint8_t(out->value);
    }
    return out->value != 0;
}

void emit_bytes(compiler_t *c, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        emit_byte(c, bytes[i]);
    }
}

// '[' has been read.
bool compile_class(compiler_t *c) {
    bool negated = c->p < c->end && *c->p == '^';
    if (negated) {
        c->p++;
    }
    int count_at = c->pc + 1;
    emit(c, negated ? re_op::ClassNot : re_op::Class, 0);
    int pairs = 0;
    for (;;) {
        if (c->p >= c->end) {
            return false;
        }
        if (*c->p == ']') {
            c->p++;
            break;
        }
        if (++pairs > MAX_CLASS_PAIRS) {
            return false;
        }
        if (c->p[0] == '\\' && c->p + 1 < c->end && is_named_class(c->p[1])) {
            emit_byte(c, 0);
            emit_byte(c, c->p[1]);
            c->p += 2;
            if (c->p + 1 < c->end && c->p[0] == '-' && c->p[1] != ']') {
                return false;  // a range cannot start at a named class
            }
            continue;
        }
        class_char_t low, high;
        if (!class_char(c, &low)) {
            return false;
        }
        high = low;
        if (c->p + 1 < c->end && c->p[0] == '-' && c->p[1] != ']') {
            c->p++;
            if (!class_char(c, &high)) {
                return false;
            }
        }
        emit_bytes(c, low.bytes, low.n_bytes);
        emit_bytes(c, high.bytes, high.n_bytes);
    }
    if (c->code) {
        c->code[count_at] = uint8_t(pairs);
    }
    return true;
}

// Wraps the item that starts at `item` in the repeat `op` ('*', '+' or '?').
// `nullable`: the item can match the empty string, so a loop over it gets a
// mark and an empty-iteration check.
bool quantify(compiler_t *c, uint8_t op, bool lazy, int item, bool nullable) {
    int length = c->pc - item;
    bool marked = nullable && op != '?';
    int mark = marked ? 2 : 0;  // Save at the start of the body
    int check = marked ? 2 : 0; // EmptyCheck at its end
    int slot = c->loop_base + c->loops;
    if (marked) {
        c->loops++;
    }
    switch (op) {
        case '*': {
            // [Split exit] [Save slot] item [EmptyCheck slot] [Jmp back]
            int back = -(2 + mark + length + check + 2);
            if (!fits(back)) {
                return false;
            }
            open_gap(c, item, 2 + mark);
            put(c, item, lazy ? re_op::RSplit : re_op::Split, mark + length + check + 2);
            if (marked) {
                put(c, item + 2, re_op::Save, slot);
                emit(c, re_op::EmptyCheck, slot);
            }
            emit(c, re_op::Jmp, back);
            return true;
        }
        case '+': {
            // [Save slot] item [EmptyCheck slot] [RSplit back]
            int back = -(mark + length + check + 2);
            if (!fits(back)) {
                return false;
            }
            if (marked) {
                open_gap(c, item, 2);
                put(c, item, re_op::Save, slot);
                emit(c, re_op::EmptyCheck, slot);
            }
            emit(c, lazy ? re_op::Split : re_op::RSplit, back);
            return true;
        }
        default: {
            // [Split past] item
            if (!fits(length)) {
                return false;
            }
            open_gap(c, item, 2);
            put(c, item, lazy ? re_op::RSplit : re_op::Split, length);
            return true;
        }
    }
}

bool compile_level(compiler_t *c, bool *nullable);

// '(' has been read.
bool compile_group(compiler_t *c, bool *nullable) {
    bool capture = !(c->p + 1 < c->end && c->p[0] == '?' && c->p[1] == ':');
    int group = 0;
    if (capture) {
        if (c->groups == MAX_GROUPS) {
            return false;
        }
        group = ++c->groups;
        emit(c, re_op::Save, 2 * group);
    } else {
        c->p += 2;
    }
    if (!compile_level(c, nullable) || c->p >= c->end) {
        return false;
    }
    c->p++;  // ')'
    if (capture) {
        emit(c, re_op::Save, 2 * group + 1);
    }
    return true;
}

// One level: alternatives up to ')' or the end of the pattern (neither is
// consumed). `nullable` gets whether the level can match the empty string.
bool compile_level(compiler_t *c, bool *nullable) {
    gk_cstack_check();
    int level_start = c->pc;
    int item = -1;               // start of the last item; -1: nothing a quantifier can take
    bool item_nullable = true;   // the last item can match nothing
    bool before_nullable = true; // so can every item of this alternative before it
    bool alternative_nullable = false;  // some finished alternative can
    int first_jump = -1, last_jump = -1;
    while (c->p < c->end && *c->p != ')') {
        uint8_t ch = *c->p++;
        if (ch == '|') {
            int size = c->pc - level_start;
            if (!fits(size + 2)) {
                return false;
            }
            open_gap(c, level_start, 2);
            put(c, level_start, re_op::Split, size + 2);
            int link = 0;
            if (first_jump >= 0) {
                first_jump += 2;
                last_jump += 2;
                link = c->pc - last_jump;
                if (!fits(link)) {
                    return false;  // the first jump could not reach the end either
                }
            } else {
                first_jump = c->pc;
            }
            last_jump = c->pc;
            emit(c, re_op::Jmp, link);
            alternative_nullable |= before_nullable && item_nullable;
            before_nullable = item_nullable = true;
            item = -1;
            continue;
        }
        if (ch == '*' || ch == '+' || ch == '?') {
            if (item < 0) {
                return false;
            }
            bool lazy = c->p < c->end && *c->p == '?';
            if (lazy) {
                c->p++;
            }
            if (!quantify(c, ch, lazy, item, item_nullable)) {
                return false;
            }
            item_nullable = ch != '+' || item_nullable;
            continue;
        }
        before_nullable = before_nullable && item_nullable;
        item = c->pc;
        item_nullable = false;
        switch (ch) {
            case '.':
                emit(c, re_op::Any);
                break;
            case '^':
                emit(c, re_op::Bol);
                item_nullable = true;
                break;
            case '$':
                emit(c, re_op::Eol);
                item_nullable = true;
                break;
            case '[':
                if (!compile_class(c)) {
                    return false;
                }
                break;
            case '(':
                if (!compile_group(c, &item_nullable)) {
                    return false;
                }
                break;
            case '\\': {
                if (c->p >= c->end) {
                    return false;
                }
                if (is_named_class(*c->p)) {
                    emit(c, re_op::NamedClass, *c->p++);
                    break;
                }
                const uint8_t *start = c->p;
                c->p = next_char(c, start);
                if (c->p - start == 1) {
                    emit(c, re_op::Char, int(unescape(*start)));
                    break;
                }
                for (const uint8_t *b = start; b < c->p; ++b) {
                    emit(c, re_op::Char, *b);
                }
                break;
            }
            default: {
                // Over text a non-ASCII character is one item of several bytes.
                const uint8_t *start = c->p - 1;
                c->p = next_char(c, start);
                for (const uint8_t *b = start; b < c->p; ++b) {
                    emit(c, re_op::Char, *b);
                }
                break;
            }
        }
    }
    alternative_nullable |= before_nullable && item_nullable;
    *nullable = alternative_nullable;
    if (first_jump >= 0) {
        if (!fits(c->pc - (first_jump + 2))) {
            return false;
        }
        if (c->code) {
            int at = last_jump;
            for (;;) {
                int link = int8_t(c->code[at + 1]);
                c->code[at + 1] = uint8_t(c->pc - (at + 2));
                if (link == 0) {
                    break;
                }
                at -= link;
            }
        }
    }
    return true;
}

// The whole program around the pattern's code. Returns false when the
// pattern does not compile; `c->p` is then where the pattern's top level
// stopped (before text left over, when that is the only fault).
bool compile_program(compiler_t *c) {
    emit(c, re_op::RSplit, 3);
    emit(c, re_op::Any);
    emit(c, re_op::Jmp, -5);
    emit(c, re_op::Save, 0);
    bool nullable;
    if (!compile_level(c, &nullable)) {
        return false;
    }
    emit(c, re_op::Save, 1);
    emit(c, re_op::Match);
    return true;
}

}  // namespace

int re1_5_sizecode(const uint8_t *pattern, size_t length, bool text, ByteProg *shape) {
    compiler_t c = {pattern, pattern + length, nullptr, 0, 0, 0, 0, 0, text};
    if (!compile_program(&c) || 2 * (c.groups + 1) + c.loops > MAX_SLOTS) {
        return -1;
    }
    shape->bytelen = c.pc;
    shape->len = c.len;
    shape->sub = c.groups;
    shape->loops = c.loops;
    shape->text = text;
    return c.pc;
}

int re1_5_compilecode(ByteProg *prog, const uint8_t *pattern, size_t length) {
    compiler_t c = {pattern, pattern + length, prog->insts, 0, 0, 0, 0, 2 * (prog->sub + 1), prog->text};
    if (!compile_program(&c) || c.p != c.end) {
        return -1;
    }
    return 0;
}
