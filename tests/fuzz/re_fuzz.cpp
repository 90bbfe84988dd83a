// Fuzz target that compiles regular expressions and runs them.
//
// Input: a mode byte, a pattern length byte, the pattern's bytes, then the
// subject's. Mode bit 0 picks bytes over str; bit 1 reads the pattern bytes
// as choices of a small pattern grammar (groups, classes, alternation,
// repeats, anchors, escapes) instead of as pattern text, and the subject bytes
// as letters of a small alphabet with multi-byte characters, so that most
// inputs compile and match somewhere. Raw text that is not UTF-8 becomes str
// through Latin-1. With RE_FUZZ_ECHO set in the environment the target
// prints the pattern, the subject and the positions it runs, and what
// compiled and what raised.
//
// Every input gets a fresh interpreter in a 64 KiB heap. The pattern is
// compiled; the compiled pattern is then matched, searched (whole and between
// positions taken from the input), split, and used by sub with a template and
// with a native callable. Beyond "no crash, no sanitizer report", the target
// checks what must hold whatever the pattern:
//   - a match at the start is exactly what a search finds;
//   - every group of a str subject is valid UTF-8, and every span lies in
//     order within the subject (or is (-1, -1));
//   - sub with the template "\0" gives back the subject;
//   - only the errors the module documents escape (ValueError, IndexError,
//     NotImplementedError, RuntimeError, MemoryError and the interrupt).
// Exponential backtracking is cut short by the interrupt path Ctrl-C takes:
// the background hook, which the matcher runs every 256 instructions, counts
// down a budget for each operation and then stores the keyboard interrupt.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_stack.h"
#include "tools/host_core/host_core.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/unicode.h"

namespace {

constexpr size_t PYSTACK_SIZE = 2048;
constexpr size_t HEAP_SIZE = 64 * 1024;
// Polls (of 256 matcher instructions each) one operation may take.
constexpr unsigned POLL_BUDGET = 800;

alignas(16) uint8_t block[PYSTACK_SIZE + HEAP_SIZE];
unsigned polls_left;
bool echo;

void poll() {
    if (polls_left > 0) {
        polls_left--;
    } else {
        gk_sched_keyboard_interrupt();
    }
}

[[noreturn]] void fault(const char *what) {
    fprintf(stderr, "re_fuzz: %s\n", what);
    abort();
}

// ---------------------------------------------------------------------------
// The input.

struct reader_t {
    const uint8_t *p, *end;
    bool more() const { return p < end; }
    unsigned next() { return p < end ? *p++ : 0; }
};

const char *const ALPHABET[] = {"a", "b", "c", "-", "\n", "1", " ", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80"};
constexpr unsigned ALPHABET_SIZE = sizeof(ALPHABET) / sizeof(ALPHABET[0]);

void generate(reader_t *in, std::string *out, int depth);

void generate_atom(reader_t *in, std::string *out, int depth) {
    static const char *const escapes[] = {"\\d", "\\D", "\\s", "\\S", "\\w", "\\W", "\\.", "\\\\", "\\n", "\\-"};
    static const char *const members[] = {"a", "b-c", "\\d", "\\W", "\xc3\xa9", "a-\xe6\x97\xa5", "-", "\\]", "\\s"};
    unsigned choice = in->next() % 10;
    if (depth > 5 && choice >= 6) {
        choice %= 6;
    }
    switch (choice) {
        case 0: case 1: case 2:
            *out += ALPHABET[in->next() % ALPHABET_SIZE];
            break;
        case 3:
            *out += ".";
            break;
        case 4:
            *out += escapes[in->next() % 10];
            break;
        case 5: {
            *out += in->next() & 1 ? "[^" : "[";
            for (unsigned n = in->next() % 3 + 1; n > 0; --n) {
                *out += members[in->next() % 9];
            }
            *out += "]";
            break;
        }
        case 6: case 7:
            *out += in->next() & 1 ? "(?:" : "(";
            generate(in, out, depth + 1);
            *out += ")";
            break;
        case 8:
            *out += in->next() & 1 ? "^" : "$";
            break;
        default:
            break;  // an empty item
    }
}

// A concatenation of items, each maybe repeated, maybe with alternatives.
void generate(reader_t *in, std::string *out, int depth) {
    static const char *const repeats[] = {"*", "+", "?", "*?", "+?", "??"};
    for (unsigned n = in->next() % 4 + 1; n > 0 && in->more(); --n) {
        size_t before = out->size();
        generate_atom(in, out, depth);
        unsigned r = in->next() % 10;
        if (r < 6 && out->size() > before) {
            *out += repeats[r];
        }
        if (in->next() % 8 == 0) {
            *out += "|";
        }
    }
}

// Bytes for a str: as they are when they are UTF-8, else each byte one
// character (Latin-1).
std::string as_utf8(const std::string &bytes) {
    if (utf8_check(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) {
        return bytes;
    }
    std::string text;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            text += char(b);
        } else {
            text += char(0xc0 | b >> 6);
            text += char(0x80 | (b & 0x3f));
        }
    }
    return text;
}

gk_obj_t make_text(const std::string &text, bool as_bytes) {
    return as_bytes ? gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(text.data()), text.size())
                    : gk_obj_new_str(text.data(), text.size());
}

// ---------------------------------------------------------------------------
// The checks.

gk_obj_t call(gk_obj_t fun, size_t n_args, const gk_obj_t *args) {
    return gk_call_function_n_kw(fun, n_args, 0, args);
}

gk_obj_t method(gk_obj_t obj, qstr name, size_t n_args, const gk_obj_t *args) {
    return call(gk_load_attr(obj, name), n_args, args);
}

// The span of group i, checked against the subject's length.
void group_span(gk_obj_t match, gk_int_t i, gk_int_t subject_length, gk_int_t span[2]) {
    gk_obj_t index = GK_OBJ_NEW_SMALL_INT(i);
    gk_obj_t *items;
    gk_obj_get_array_fixed_n(method(match, GK_QSTR_span, 1, &index), 2, &items);
    span[0] = gk_obj_get_int(items[0]);
    span[1] = gk_obj_get_int(items[1]);
    bool absent = span[0] == -1 && span[1] == -1;
    if (!absent && !(0 <= span[0] && span[0] <= span[1] && span[1] <= subject_length)) {
        fault("a span outside the subject");
    }
}

// Checks every group of a match; returns the number of groups + 1.
gk_int_t check_match(gk_obj_t match, gk_int_t subject_length) {
    size_t n_groups;
    gk_obj_t *unused;
    gk_obj_get_array(method(match, GK_QSTR_groups, 0, nullptr), &n_groups, &unused);
    for (size_t i = 0; i <= n_groups; ++i) {
        gk_obj_t index = GK_OBJ_NEW_SMALL_INT(i);
        gk_obj_t group = method(match, GK_QSTR_group, 1, &index);
        gk_int_t span[2];
        group_span(match, gk_int_t(i), subject_length, span);
        if (group == gk_const_none) {
            if (span[0] != -1) {
                fault("no group but a span");
            }
            continue;
        }
        size_t len;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(gk_obj_str_get_data(group, &len));
        if (gk_obj_is_str(group) && !utf8_check(data, len)) {
            fault("a str group that is not UTF-8");
        }
    }
    return gk_int_t(n_groups) + 1;
}

void same_match(gk_obj_t a, gk_obj_t b, gk_int_t subject_length) {
    gk_int_t n = check_match(a, subject_length);
    if (check_match(b, subject_length) != n) {
        fault("match and search differ in groups");
    }
    for (gk_int_t i = 0; i < n; ++i) {
        gk_int_t span_a[2], span_b[2];
        group_span(a, i, subject_length, span_a);
        group_span(b, i, subject_length, span_b);
        if (span_a[0] != span_b[0] || span_a[1] != span_b[1]) {
            fault("a match at the start differs from the search's");
        }
    }
}

gk_obj_t fuzz_repl(gk_obj_t match) { return method(match, GK_QSTR_group, 0, nullptr); }
GK_DEFINE_CONST_FUN_OBJ_1(fuzz_repl_obj, fuzz_repl);

enum class step_t { match_and_search, search_range, split, sub_template, sub_callable };

void run_step(step_t step, gk_obj_t pattern, gk_obj_t subject, bool as_bytes, gk_int_t pos, gk_int_t endpos) {
    gk_int_t length = gk_obj_get_int(gk_obj_len(subject));
    switch (step) {
        case step_t::match_and_search: {
            gk_obj_t m = method(pattern, GK_QSTR_match, 1, &subject);
            gk_obj_t s = method(pattern, GK_QSTR_search, 1, &subject);
            if (m != gk_const_none) {
                if (s == gk_const_none) {
                    fault("a match at the start that search does not find");
                }
                same_match(m, s, length);
            } else if (s != gk_const_none) {
                check_match(s, length);
                gk_int_t span[2];
                group_span(s, 0, length, span);
                if (span[0] == 0) {
                    fault("search finds at the start what match does not");
                }
            }
            break;
        }
        case step_t::search_range: {
            gk_obj_t args[3] = {subject, GK_OBJ_NEW_SMALL_INT(pos), GK_OBJ_NEW_SMALL_INT(endpos)};
            gk_obj_t s = method(pattern, GK_QSTR_search, 3, args);
            if (s != gk_const_none) {
                check_match(s, length);
                gk_int_t span[2];
                group_span(s, 0, length, span);
                gk_int_t low = pos < 0 ? 0 : pos > length ? length : pos;
                gk_int_t high = endpos < low ? low : endpos > length ? length : endpos;
                if (span[0] < low || span[1] > high) {
                    fault("a search match outside its positions");
                }
            }
            break;
        }
        case step_t::split:
            method(pattern, GK_QSTR_split, 1, &subject);
            break;
        case step_t::sub_template: {
            gk_obj_t args[2] = {as_bytes ? gk_obj_new_bytes(reinterpret_cast<const uint8_t *>("\\0"), 2)
                                         : gk_obj_new_str("\\0", 2),
                                subject};
            gk_obj_t result = method(pattern, GK_QSTR_sub, 2, args);
            if (!gk_obj_equal(result, subject)) {
                fault("sub with \\0 changed the subject");
            }
            break;
        }
        case step_t::sub_callable: {
            gk_obj_t args[2] = {GK_OBJ_FROM_PTR(&fuzz_repl_obj), subject};
            method(pattern, GK_QSTR_sub, 2, args);
            break;
        }
    }
}

bool expected_error(gk_obj_t exc) {
    static const gk_obj_type_t *const allowed[] = {&gk_type_ValueError, &gk_type_IndexError,
                                                   &gk_type_NotImplementedError, &gk_type_RuntimeError,
                                                   &gk_type_MemoryError, &gk_type_KeyboardInterrupt};
    for (const gk_obj_type_t *type : allowed) {
        if (gk_obj_exception_match(exc, type)) {
            return true;
        }
    }
    return false;
}

void report(gk_obj_t exc) {
    if (echo) {
        fprintf(stderr, "raised %s\n", qstr_str(gk_obj_get_type_qstr(exc)));
    }
    if (!expected_error(exc)) {
        host_core_output = nullptr;
        gk_obj_print_exception(&gk_plat_print, exc);
        fault("an undocumented exception");
    }
}

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    gk_stack_set_limit(size > 1024 * 1024 ? 512 * 1024 : size / 2);
}

void drop_output(const char *, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    host_core_tool_name = "re_fuzz";
    host_core_output = drop_output;
    host_core_set_background(poll);
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gk_pystack_init(block, block + PYSTACK_SIZE);
    gc_init(block + PYSTACK_SIZE, block + PYSTACK_SIZE + HEAP_SIZE);
    gk_init();

    unsigned mode = data[0];
    bool as_bytes = mode & 1;
    bool generated = mode & 2;
    size_t pattern_length = data[1] < size - 2 ? data[1] : size - 2;
    reader_t pattern_in = {data + 2, data + 2 + pattern_length};
    reader_t subject_in = {data + 2 + pattern_length, data + size};
    std::string pattern_text, subject_text;
    if (generated) {
        // Short enough that most fit the program's jump offsets.
        while (pattern_in.more() && pattern_text.size() < 40) {
            generate(&pattern_in, &pattern_text, 0);
        }
        while (subject_in.more()) {
            subject_text += ALPHABET[subject_in.next() % ALPHABET_SIZE];
        }
    } else {
        pattern_text.assign(reinterpret_cast<const char *>(pattern_in.p), pattern_length);
        subject_text.assign(reinterpret_cast<const char *>(subject_in.p), size_t(subject_in.end - subject_in.p));
    }
    if (!as_bytes) {
        pattern_text = as_utf8(pattern_text);
        subject_text = as_utf8(subject_text);
    }
    gk_int_t pos = mode >> 4 & 7, endpos = pos + (mode >> 2 & 3) * 4 - 3;
    echo = getenv("RE_FUZZ_ECHO") != nullptr;
    if (echo) {
        fprintf(stderr, "%s pattern %s\nsubject %s\npos %d endpos %d\n", as_bytes ? "bytes" : "str",
                pattern_text.c_str(), subject_text.c_str(), int(pos), int(endpos));
    }

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t re = gk_module_get_builtin(GK_QSTR_re, true);
        gk_obj_t subject = make_text(subject_text, as_bytes);
        gk_obj_t text = make_text(pattern_text, as_bytes);
        polls_left = POLL_BUDGET;
        gk_obj_t pattern = call(gk_load_attr(re, GK_QSTR_compile), 1, &text);
        if (echo) {
            fprintf(stderr, "compiled\n");
        }
        for (step_t step : {step_t::match_and_search, step_t::search_range, step_t::split, step_t::sub_template,
                            step_t::sub_callable}) {
            nlr_buf_t inner;
            polls_left = POLL_BUDGET;
            GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
            if (nlr_push(&inner) == 0) {
                run_step(step, pattern, subject, as_bytes, pos, endpos);
                nlr_pop();
            } else {
                report(inner.ret_val);
            }
        }
        nlr_pop();
    } else {
        report(nlr.ret_val);
    }
    gk_deinit();
    gc_deinit();
    return 0;
}
