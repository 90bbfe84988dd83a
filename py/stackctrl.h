// The machine-stack depth check.
//
// The stack grows down from stack_top; gk_cstack_check raises RuntimeError
// "maximum recursion depth exceeded" once the current depth reaches
// stack_limit bytes. Every recursive path of the runtime calls it on entry.
#pragma once

#include <cstddef>
#include <cstdint>

// stack_top := the caller's current stack position.
void gk_stack_ctrl_init();
void gk_stack_set_top(void *top);
void gk_stack_set_limit(size_t limit);
// Bytes of stack in use below stack_top.
size_t gk_stack_usage();
void gk_cstack_check();
