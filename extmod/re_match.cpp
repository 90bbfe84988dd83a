// The backtracking matcher over the byte program of re_program.h.
//
// recursiveloop runs instructions from `pc` at subject position `sp` and
// returns whether the rest of the program matches from there. A choice
// (Split, RSplit) tries its first branch in a nested call and, when that
// fails, continues with the other in the same frame; Save records a position
// in a nested call so that it can put the old value back when the rest fails.
// The machine stack therefore grows with the choices and Saves on the current
// path, and every call checks the depth: past the limit the run ends in
// RuntimeError instead of overflowing the stack.
//
// Backtracking can take exponential time without going deep ("(a*)*b" over
// a run of a's), so every POLL_STEPS instructions the matcher runs the
// background work and raises a pending interrupt (Ctrl-C, auto-reload), as
// the interpreter does at its service points.
#include "extmod/re_program.h"
#include "py/misc.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "py/unicode.h"

namespace {

// Matcher instructions between two polls: the polls then cost 0.2 % of the
// processor's time in a long match (emulated Cortex-M4F).
constexpr unsigned POLL_STEPS = 256;

struct matcher_t {
    const Subject *subject;
    const uint8_t **slots;
    int n_slots;
    bool text;
    unsigned steps_left;
};

GK_NOINLINE void poll(matcher_t *m) {
    m->steps_left = POLL_STEPS;
    gk_event_handle_nowait();
}

void count_step(matcher_t *m) {
    if (--m->steps_left == 0) {
        poll(m);
    }
}

// d: ASCII digits; s: space and the bytes 9 to 13; w: ASCII letters, digits
// and '_'. An upper-case letter names the complement.
bool in_named_class(uint8_t letter, unichar c) {
    bool digit = c - '0' < 10;
    bool in;
    switch (letter | 0x20) {
        case 'd': in = digit; break;
        case 's': in = c == ' ' || c - 9 < 5; break;
        default: in = digit || (c | 0x20) - 'a' < 26 || c == '_'; break;
    }
    return (letter & 0x20) ? in : !in;
}

// The character at p: its value, and the position after it. Over text a
// whole UTF-8 sequence (the subject and the class bounds are valid UTF-8).
unichar read_char(bool text, const uint8_t *p, const uint8_t **next) {
    if (!text || *p < 0x80) {
        *next = p + 1;
        return *p;
    }
    *next = utf8_next_char(p);
    return utf8_get_char(p);
}

// Whether c is in the class at pc (Class or ClassNot, ignoring which);
// `after` gets the instruction that follows it.
bool class_has(bool text, const uint8_t *pc, unichar c, const uint8_t **after) {
    unsigned pairs = pc[1];
    const uint8_t *q = pc + 2;
    bool found = false;
    for (unsigned i = 0; i < pairs; ++i) {
        unichar low = read_char(text, q, &q);
        unichar high = read_char(text, q, &q);
        if (low == 0 ? in_named_class(uint8_t(high), c) : (c >= low && c <= high)) {
            found = true;
        }
    }
    *after = q;
    return found;
}

// A one-character instruction (Char, Any, Class, ClassNot, NamedClass) at
// pc against the subject at sp. Returns the next instruction in the high word
// and the position after the character in the low word (0 when it does not
// match): two registers, where a record of two pointers would go through
// memory. Out of line, so that the recursive frames stay small.
static_assert(sizeof(uintptr_t) == 4, "a step's result packs two pointers in 64 bits");
GK_NOINLINE uint64_t step(const matcher_t *m, const uint8_t *pc, const uint8_t *sp) {
    bool more = sp < m->subject->end;
    const uint8_t *next = sp + 1;
    unichar c = more ? read_char(m->text, sp, &next) : 0;
    const uint8_t *after = pc + 2;
    bool matched;
    switch (*pc) {
        case re_op::Char:
            // The byte itself: over text a character is a run of Chars.
            matched = more && *sp == pc[1];
            next = sp + 1;
            break;
        case re_op::Any:
            after = pc + 1;
            matched = true;
            break;
        case re_op::NamedClass:
            matched = in_named_class(pc[1], c);
            break;
        default:
            matched = class_has(m->text, pc, c, &after) == (*pc == re_op::Class);
            break;
    }
    return uint64_t(uintptr_t(after)) << 32 | (more && matched ? uintptr_t(next) : 0);
}

bool recursiveloop(const uint8_t *pc, const uint8_t *sp, matcher_t *m) {
    gk_cstack_check();
    for (;;) {
        count_step(m);
        switch (*pc) {
            case re_op::Bol:
                if (sp != m->subject->begin_line) {
                    return false;
                }
                pc++;
                break;
            case re_op::Eol:
                if (sp != m->subject->end) {
                    return false;
                }
                pc++;
                break;
            case re_op::Jmp:
                pc += 2 + int8_t(pc[1]);
                break;
            case re_op::Split:
                if (recursiveloop(pc + 2, sp, m)) {
                    return true;
                }
                pc += 2 + int8_t(pc[1]);
                break;
            case re_op::RSplit:
                if (recursiveloop(pc + 2 + int8_t(pc[1]), sp, m)) {
                    return true;
                }
                pc += 2;
                break;
            case re_op::EmptyCheck:
                pc += m->slots[pc[1]] == sp ? 4 : 2;
                break;
            case re_op::Save: {
                int slot = pc[1];
                if (slot >= m->n_slots) {
                    pc += 2;
                    break;
                }
                const uint8_t *old = m->slots[slot];
                m->slots[slot] = sp;
                if (recursiveloop(pc + 2, sp, m)) {
                    return true;
                }
                m->slots[slot] = old;
                return false;
            }
            case re_op::Match:
                return true;
            default: {
                uint64_t next = step(m, pc, sp);
                sp = reinterpret_cast<const uint8_t *>(uintptr_t(uint32_t(next)));
                if (sp == nullptr) {
                    return false;
                }
                pc = reinterpret_cast<const uint8_t *>(uintptr_t(next >> 32));
                break;
            }
        }
    }
}

}  // namespace

bool re1_5_run(const ByteProg *prog, const Subject *subject, const uint8_t **slots, bool anchored) {
    matcher_t m = {subject, slots, re1_5_slot_count(prog), prog->text, POLL_STEPS};
    return recursiveloop(prog->insts + (anchored ? RE_SEARCH_PREFIX : 0), subject->begin, &m);
}
