// What the container tests need from outside the core: the machine-stack
// bounds, a collection driver, and inert console and supervisor hooks.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "py/gchelper.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/py/container_fixture.h"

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
    gk_stack_set_top(static_cast<char *>(base) + size);
    gk_stack_set_limit(size - 256 * 1024);
}

} // namespace

void ctest::CoreTest::SetUp() {
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gc_init(heap, heap + sizeof(heap));
    gk_pystack_init(pystack, pystack + sizeof(pystack));
    qstr_init();
}

void ctest::CoreTest::TearDown() {
    qstr_reset();
    gc_deinit();
}

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

size_t gc_get_max_new_split() { return 0; }

void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) { fwrite(str, 1, len, stdout); }

void background_callback_run_all() {}

// No port heap: the interpreter heap never grows in these tests.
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
