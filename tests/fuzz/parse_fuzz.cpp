// Fuzz target over the lexer, the parser and the number parsers.
//
// Every input runs in a fresh interpreter heap. The low three bits of the
// first byte choose what to do with the rest: lex it to the end, parse it as
// a file, an interactive statement or an expression, or read it as a number
// text (int in some base, float, complex). Bit 0x40 makes the heap small
// (16 KiB: memory runs out inside the parser's stacks and chunks), bit 0x80
// collects before every allocation (a node or constant the collector cannot
// see is then freed while in use). Exceptions are expected (syntax errors,
// MemoryError) and caught; a crash, a sanitizer report, an assertion or a
// hang is a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_stack.h"
#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"

namespace {

alignas(16) uint8_t heap[512 * 1024];

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    gk_stack_set_limit(size - 256 * 1024);
}

void run_one(uint8_t mode, const char *text, size_t len) {
    qstr name = qstr_from_str("<fuzz>");
    switch (mode % 8) {
        case 0: {
            gk_lexer_t *lex = gk_lexer_new_from_str_len(name, text, len, 0);
            // Every byte is consumed at least once per token, so this ends.
            while (lex->tok_kind != GK_TOKEN_END) {
                gk_lexer_to_next(lex);
            }
            gk_lexer_free(lex);
            break;
        }
        case 1:
        case 2:
        case 3: {
            static const gk_parse_input_kind_t kinds[] = {GK_PARSE_FILE_INPUT, GK_PARSE_SINGLE_INPUT,
                                                          GK_PARSE_EVAL_INPUT};
            gk_parse_tree_t tree = gk_parse(gk_lexer_new_from_str_len(name, text, len, 0), kinds[mode % 8 - 1]);
            gk_parse_tree_clear(&tree);
            break;
        }
        case 4:
            (void)gk_parse_num_integer(text, len, (mode >> 3) % 38, nullptr);
            break;
        case 5:
            (void)gk_parse_num_decimal(text, len, false, false, nullptr);
            break;
        case 6:
            (void)gk_parse_num_decimal(text, len, true, (mode & 8) != 0, nullptr);
            break;
        case 7: {
            gk_float_t f;
            (void)gk_parse_float_internal(text, len, &f);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gc_init(heap, heap + ((data[0] & 0x40) ? 16 * 1024 : sizeof(heap)));
    gc_set_stress_interval((data[0] & 0x80) ? 1 : 0);
    qstr_init();
    // The text lives in the heap like a script read from the drive (and so
    // ASan sees reads past its end).
    char *text = static_cast<char *>(malloc(size - 1 ? size - 1 : 1));
    memcpy(text, data + 1, size - 1);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run_one(data[0], text, size - 1);
        nlr_pop();
    }
    free(text);
    qstr_reset();
    gc_deinit();
    return 0;
}

// The board around the core.
void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}
size_t gc_get_max_new_split() { return 0; }
void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) {}
uint8_t background_callback_wanted = BACKGROUND_WANT_CALLBACKS;
void background_callback_run_all() {}
void *port_malloc(size_t size, bool dma_capable) { return nullptr; }
void port_free(void *ptr) {}
void reset_into_safe_mode(safe_mode_t reason) {
    fprintf(stderr, "safe mode requested: reason %d\n", int(reason));
    abort();
}
bool stack_ok() { return true; }
void assert_heap_ok() {}

// Stands in until the complex type is part of the core.
__attribute__((weak)) extern const gk_obj_type_t gk_type_complex = {{&gk_type_type}, 0, 0};

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    abort();
}
