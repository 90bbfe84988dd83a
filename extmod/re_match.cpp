// The backtracking matcher over the byte program of re_program.h.
//
// recursiveloop runs instructions from `pc` at subject position `sp` and
// returns whether the rest of the program matches from there. A choice
// (Split, RSplit) tries its first branch in a nested call and, when that
// fails, continues with the other in the same frame; Save records a position
// in a nested call so that it can put the old value back when the rest fails.
// The machine stack therefore grows with every choice and every Save on the
// current path (a greedy ".*" costs one frame per character), and every call
// checks the depth: past the limit the run ends in RuntimeError instead of
// overflowing the stack.
//
// Backtracking can take exponential time without going deep ("(a*)*b" over
// a run of a's), so every POLL_STEPS instructions the matcher runs the
// background work and raises a pending interrupt (Ctrl-C, auto-reload), as
// the interpreter does at its service points.
#include "extmod/re_program.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "py/unicode.h"

namespace {

// Instructions between two polls: well under a millisecond on the board.
constexpr unsigned POLL_STEPS = 1024;

struct matcher_t {
    const Subject *subject;
    const uint8_t **slots;
    int n_slots;
    bool text;
    unsigned steps_left;
};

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

// The character at sp (sp < end): its value, and the position after it.
unichar read_char(const matcher_t *m, const uint8_t *sp, const uint8_t **next) {
    if (!m->text || *sp < 0x80) {
        *next = sp + 1;
        return *sp;
    }
    *next = utf8_next_char(sp);
    return utf8_get_char(sp);
}

// Whether c is in the class at pc (Class or ClassNot); `after` gets the
// instruction that follows it. The bounds are read as the subject is.
bool class_has(const matcher_t *m, const uint8_t *pc, unichar c, const uint8_t **after) {
    unsigned pairs = pc[1];
    const uint8_t *q = pc + 2;
    bool found = false;
    for (unsigned i = 0; i < pairs; ++i) {
        unichar low = read_char(m, q, &q);
        unichar high = read_char(m, q, &q);
        if (low == 0 ? in_named_class(uint8_t(high), c) : (c >= low && c <= high)) {
            found = true;
        }
    }
    *after = q;
    return found;
}

void poll(matcher_t *m) {
    m->steps_left = POLL_STEPS;
    gk_event_handle_nowait();
}

bool recursiveloop(const uint8_t *pc, const uint8_t *sp, matcher_t *m) {
    gk_cstack_check();
    const uint8_t *end = m->subject->end;
    for (;;) {
        if (--m->steps_left == 0) {
            poll(m);
        }
        switch (*pc) {
            case re_op::Char:
                if (sp >= end || *sp != pc[1]) {
                    return false;
                }
                sp++;
                pc += 2;
                break;
            case re_op::Any:
                if (sp >= end) {
                    return false;
                }
                read_char(m, sp, &sp);
                pc++;
                break;
            case re_op::Class:
            case re_op::ClassNot: {
                if (sp >= end) {
                    return false;
                }
                bool wanted = *pc == re_op::Class;
                const uint8_t *next;
                unichar c = read_char(m, sp, &next);
                if (class_has(m, pc, c, &pc) != wanted) {
                    return false;
                }
                sp = next;
                break;
            }
            case re_op::NamedClass: {
                if (sp >= end) {
                    return false;
                }
                const uint8_t *next;
                if (!in_named_class(pc[1], read_char(m, sp, &next))) {
                    return false;
                }
                sp = next;
                pc += 2;
                break;
            }
            case re_op::Bol:
                if (sp != m->subject->begin_line) {
                    return false;
                }
                pc++;
                break;
            case re_op::Eol:
                if (sp != end) {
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
            default:  // Match
                return true;
        }
    }
}

}  // namespace

bool re1_5_run(const ByteProg *prog, const Subject *subject, const uint8_t **slots, bool anchored) {
    matcher_t m = {subject, slots, re1_5_slot_count(prog), prog->text, POLL_STEPS};
    return recursiveloop(prog->insts + (anchored ? RE_SEARCH_PREFIX : 0), subject->begin, &m);
}
