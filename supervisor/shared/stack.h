// The machine-stack sentinel: a fixed word in the lowest word of the stack
// region, overwritten only when the stack has overflowed.
#pragma once

#include <cstdint>

constexpr uint32_t stack_sentinel = 0xDEADCAFE;

void stack_init();
bool stack_ok();
// Resets into safe mode (stack overflow) when the sentinel is gone.
void assert_heap_ok();
