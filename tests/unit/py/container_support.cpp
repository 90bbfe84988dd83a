// What the container tests need from outside the core: the machine-stack
// bounds and a heap; the board's hooks come from the host-core library.
#include <pthread.h>

#include <cstring>

#include "py/pystack.h"
#include "py/stackctrl.h"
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
