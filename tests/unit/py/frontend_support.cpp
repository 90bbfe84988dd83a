// What the lexer and parser tests need from outside the core: a heap large
// enough for deeply nested sources and the machine-stack bounds; the board's
// hooks come from the host-core library.
#include <pthread.h>

#include <cstring>

#include "py/stackctrl.h"
#include "tests/unit/py/frontend_fixture.h"

namespace {

alignas(16) uint8_t heap[1024 * 1024];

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

void FrontendTest::SetUp() {
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gc_init(heap, heap + sizeof(heap));
    qstr_init();
}

void FrontendTest::TearDown() {
    qstr_reset();
    gc_deinit();
}
