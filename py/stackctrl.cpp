// The machine-stack depth check.
//
// Depth is measured as stack_top minus the address of a local of the
// function the check is inlined into (stackctrl.h); the supervisor sets stack_top to the top of the stack region and
// stack_limit to the region's size less a margin for the code that runs after
// the check has raised. gk_cstack_scrub zeroes the stack just below its
// caller before a module runs and at the first service point after each
// collection, so that words left behind by finished calls are not found by
// the collector's conservative scan of the frames that later occupy that
// memory.
#include "py/stackctrl.h"

#include "py/gkstate.h"
#include "py/objexcept.h"
#include "supervisor/shared/background_callback.h"

void gk_stack_ctrl_init() {
    volatile int stack_dummy;
    GK_STATE_THREAD(stack_top) = (char *)&stack_dummy;
}

void gk_stack_set_top(void *top) {
    GK_STATE_THREAD(stack_top) = static_cast<char *>(top);
}

void gk_stack_set_limit(size_t limit) {
    GK_STATE_THREAD(stack_limit) = limit;
}

GK_NOINLINE size_t gk_stack_usage() {
    volatile int stack_dummy;
    return size_t(GK_STATE_THREAD(stack_top) - (char *)&stack_dummy);
}

// Not instrumented by the address sanitizer: the memory below the caller
// can still carry the sanitizer's marks of frames that were left by a
// non-local jump, and these stores only clear it.
GK_NOINLINE __attribute__((no_sanitize_address)) void gk_cstack_scrub() {
    constexpr size_t words = GORSK_CSTACK_SCRUB_BYTES / sizeof(uintptr_t);
    if (gk_stack_usage() + GORSK_CSTACK_SCRUB_BYTES + 256 > GK_STATE_THREAD(stack_limit)) {
        return;
    }
    static_assert(words % 8 == 0);
    uintptr_t area[words];
    // Volatile stores: they must happen although nothing reads them back.
    // Eight a step: it runs after every collection.
    volatile uintptr_t *word = area;
    for (size_t i = 0; i < words; i += 8) {
        word[i] = 0;
        word[i + 1] = 0;
        word[i + 2] = 0;
        word[i + 3] = 0;
        word[i + 4] = 0;
        word[i + 5] = 0;
        word[i + 6] = 0;
        word[i + 7] = 0;
    }
}

void background_callback_serve() {
    if (background_callback_wanted & BACKGROUND_WANT_STACK_SCRUB) {
        background_callback_wanted &= uint8_t(~BACKGROUND_WANT_STACK_SCRUB);
        gk_cstack_scrub();
    }
    if (background_callback_wanted & BACKGROUND_WANT_CALLBACKS) {
        background_callback_run_all();
    }
}
