// What the text tests need from outside the core: the machine-stack bounds
// for the collector, a collection driver, and the console and supervisor
// hooks the core calls (inert here: nothing in these tests prints to the
// console or waits for background work).
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "py/gchelper.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/py/text_fixture.h"
#include "supervisor/shared/background_callback.h"

void TextHeapTest::gk_stack_ctrl_init_for_tests() {
    pthread_attr_t attr;
    void *base;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    gk_stack_set_top(static_cast<char *>(base) + size);
    gk_stack_set_limit(size - 256 * 1024);
}

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

// No port heap: the interpreter heap never grows in these tests.
size_t gc_get_max_new_split() { return 0; }
void *port_malloc(size_t size, bool dma_capable) { return nullptr; }
void port_free(void *ptr) {}

bool stack_ok() { return true; }
void assert_heap_ok() {}

void reset_into_safe_mode(safe_mode_t reason) {
    fprintf(stderr, "safe mode entered: reason %d\n", int(reason));
    abort();
}

void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) { fwrite(str, 1, len, stdout); }

uint8_t background_callback_wanted = BACKGROUND_WANT_CALLBACKS;
void background_callback_run_all() {}

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    abort();
}
