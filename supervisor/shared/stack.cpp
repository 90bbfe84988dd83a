// The sentinel sits at port_stack_get_limit(), the lowest word of the stack.
#include "supervisor/shared/stack.h"

#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

void stack_init() { *port_stack_get_limit() = stack_sentinel; }

bool stack_ok() { return *port_stack_get_limit() == stack_sentinel; }

void assert_heap_ok() {
    if (!stack_ok()) {
        reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
    }
}
