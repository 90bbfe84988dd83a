// The board around the core for the object tests: fake port heap, collection
// driver, supervisor hooks. See objects_fixture.h.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "py/gchelper.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/py/objects_fixture.h"
#include "supervisor/shared/background_callback.h"

namespace otest {

// Plays the board on the host for the object tests. A single global record steers the extra roots,
// stack scanning and heap growth, and gathers counts and fatal exits in return. SetUp resets it
// before starting the heap, the pystack, the strings and the exceptions, and TearDown takes
// strings and heap down again. Fatal hooks store their reason and longjmp to the buffer that
// fatal_reason() armed, or abort if there is none.
board_t board;

namespace {

void set_stack_bounds() {
    pthread_attr_t attr;
    void *base;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    gk_stack_set_top(static_cast<char *>(base) + size);
    // The limit stops 256 KiB short of the real end, so an 8 MiB stack gets a limit of 7.75 MiB.
    gk_stack_set_limit(size - 256 * 1024);
}

[[noreturn]] void fatal(int reason) {
    board.fatal_reason = reason;
    if (board.fatal_exit == nullptr) {
        fprintf(stderr, "unexpected fatal exit %d\n", reason);
        abort();
    }
    longjmp(*board.fatal_exit, 1);
}

}  // namespace

void ObjectsTest::SetUp() {
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    board = board_t();
    set_stack_bounds();
    heap_ = static_cast<uint8_t *>(aligned_alloc(16, heap_bytes()));
    gc_init(heap_, heap_ + heap_bytes());
    gk_pystack_init(pystack_, pystack_ + sizeof(pystack_));
    qstr_init();
    gk_exceptions_init();
}

void ObjectsTest::TearDown() {
    qstr_reset();
    gc_deinit();
    free(heap_);
    // Read after gc_deinit, so that areas handed back during shutdown are already off the count.
    EXPECT_EQ(board.port_blocks, 0) << "added heap areas not returned";
}

}  // namespace otest

using otest::board;

void gc_collect() {
    ++board.collections;
    gc_collect_start();
    if (board.scan_stack) {
        gc_helper_collect_regs_and_stack();
    }
    gc_collect_root(board.roots, sizeof(board.roots) / sizeof(board.roots[0]));
    gc_collect_end();
}

size_t gc_get_max_new_split() {
    return board.max_new_split;
}

void *port_malloc(size_t size, bool dma_capable) {
    // aligned_alloc wants a multiple of the alignment, so a request for 100 bytes takes 112.
    void *p = aligned_alloc(16, GK_ALIGN_UP(size, size_t(16)));
    if (p != nullptr) {
        ++board.port_blocks;
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr != nullptr) {
        --board.port_blocks;
        free(ptr);
    }
}

void reset_into_safe_mode(safe_mode_t reason) {
    otest::fatal(reason);
}

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    // Stays quiet when a test has armed an exit, because the assertion is then the expected
    // result.
    if (board.fatal_exit == nullptr) {
        fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    }
    otest::fatal(otest::FATAL_ASSERTION);
}

void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

uint8_t background_callback_wanted = BACKGROUND_WANT_CALLBACKS;
void background_callback_run_all() {}

bool stack_ok() {
    return true;
}

void assert_heap_ok() {}
