// The machine-stack depth check.
//
// Depth is measured as stack_top minus the address of a local of the check
// itself; the supervisor sets stack_top to the top of the stack region and
// stack_limit to the region's size less a margin for the code that runs after
// the check has raised.
#include "py/stackctrl.h"

#include "py/gkstate.h"
#include "py/objexcept.h"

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

void gk_cstack_check() {
    // This function's own frame stands for the caller's depth (one call
    // here on every Python call, instead of two).
    size_t usage = size_t(GK_STATE_THREAD(stack_top) - static_cast<char *>(__builtin_frame_address(0)));
    if (usage >= GK_STATE_THREAD(stack_limit)) {
        gk_raise_recursion_depth();
    }
}
