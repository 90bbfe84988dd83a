// What the line-editor and runner tests need from outside the core: the
// machine-stack bounds, a collection driver, inert supervisor hooks, and a
// console whose input is a queue of bytes and whose output is one string.
#include "tests/unit/shared/shared_support.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/console_hooks.h"
#include "supervisor/shared/background_callback.h"

// Each test runs a fresh interpreter over the same static buffers: SetUp wipes the state and
// starts the heap, the Python stack and then the runtime, and TearDown takes it down. In between,
// the functions below take bytes from console_input and append to console_output, so a test fills
// the first and compares the second. SetUp leaves test_root as it is, so a test that sets it must
// null it before the pointed-to variable dies.
std::deque<uint8_t> console_input;
std::string console_output;

namespace {

alignas(16) uint8_t heap[256 * 1024];
alignas(8) uint8_t pystack[4096];

void set_stack_bounds() {
    pthread_attr_t attr;
    void *base;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, while the stack grows down from the highest.
    gk_stack_set_top(static_cast<char *>(base) + size);
    // Keeps 256 KiB in reserve: an 8 MiB stack gets a limit of 7.75 MiB. A stack smaller than the
    // reserve would wrap to a huge limit.
    gk_stack_set_limit(size - 256 * 1024);
}

}  // namespace

void ConsoleTest::SetUp() {
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gc_init(heap, heap + sizeof(heap));
    gk_pystack_init(pystack, pystack + sizeof(pystack));
    gk_init();
    console_input.clear();
    console_output.clear();
    background_hook = nullptr;
}

void ConsoleTest::TearDown() {
    qstr_reset();
    gc_deinit();
}

int gk_hal_stdin_rx_chr() {
    if (console_input.empty()) {
        // Records the failure without leaving the function; the carriage return then lets a line
        // reader finish.
        ADD_FAILURE() << "the console was read past the end of its input";
        return '\r';
    }
    uint8_t c = console_input.front();
    console_input.pop_front();
    return c;
}

void gk_hal_stdout_tx_strn(const char *text, size_t length) { console_output.append(text, length); }
void gk_hal_stdout_tx_str(const char *text) { console_output.append(text); }

void gk_hal_stdout_tx_strn_cooked(const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        // Looks back only within this call: "a\nb" becomes "a\r\nb", "a\r\n" stays as it is, and a
        // leading newline gets a carriage return.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            console_output += '\r';
        }
        console_output += text[i];
    }
}

uintptr_t gk_hal_stdio_poll(uintptr_t flags) {
    uintptr_t readable = (flags & GK_STREAM_POLL_RD) && !console_input.empty() ? GK_STREAM_POLL_RD : 0;
    return readable | (flags & GK_STREAM_POLL_WR);
}

void *volatile *test_root = nullptr;

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    // Read through the pointer at each collection, so the block held now is marked, before
    // gc_collect_end frees whatever is unmarked.
    if (test_root != nullptr) {
        gc_collect_ptr(*test_root);
    }
    gc_collect_end();
}

size_t gc_get_max_new_split() { return 0; }
void (*background_hook)() = nullptr;
uint8_t background_callback_wanted = BACKGROUND_WANT_CALLBACKS;
void background_callback_run_all() {
    if (background_hook != nullptr) {
        background_hook();
    }
}
void *port_malloc(size_t, bool) { return nullptr; }
void port_free(void *) {}
bool stack_ok() { return true; }
void assert_heap_ok() {}

void reset_into_safe_mode(safe_mode_t reason) {
    // stderr, because abort ends the whole test process and console_output with it.
    fprintf(stderr, "safe mode requested: reason %d\n", int(reason));
    abort();
}

// Stands in until the complex type is part of the core.
__attribute__((weak)) extern const gk_obj_type_t gk_type_complex = {{&gk_type_type}, 0, 0};

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    abort();
}
