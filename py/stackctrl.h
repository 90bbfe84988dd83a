// The machine-stack depth check.
//
// The stack grows down from stack_top; gk_cstack_check raises RuntimeError
// "maximum recursion depth exceeded" once the current depth reaches
// stack_limit bytes. Every recursive path of the runtime calls it on entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkstate.h"
#include "py/objexcept.h"

// stack_top := the caller's current stack position.
void gk_stack_ctrl_init();
void gk_stack_set_top(void *top);
void gk_stack_set_limit(size_t limit);
// Bytes of stack in use below stack_top.
size_t gk_stack_usage();
// Inline: every Python call makes the check, and a call of its own would
// cost more than the comparison. The address of a local of the function it
// is inlined into stands for the current depth.
inline __attribute__((always_inline)) void gk_cstack_check() {
    char here;
    size_t usage = size_t(uintptr_t(GK_STATE_THREAD(stack_top)) - uintptr_t(&here));
    if (__builtin_expect(usage >= GK_STATE_THREAD(stack_limit), 0)) {
        gk_raise_recursion_depth();
    }
}
// Zeroes GORSK_CSTACK_SCRUB_BYTES of stack below the caller (nothing when
// that would pass the depth limit). The collector scans the machine stack
// conservatively, and frames often leave some slots unwritten; without this,
// words left there by calls that have finished (the compiler's deep
// recursion, a library call in a loop) can keep dead objects alive for as
// long as a module runs. Called before a module runs and at the first
// service point after each collection.
void gk_cstack_scrub();
