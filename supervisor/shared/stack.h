// The machine-stack sentinel: a fixed word in the lowest word of the stack
// region, overwritten only when the stack has overflowed; and the depth limit
// the interpreter's stack check is given for a region.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/analog/boards/max32690evkit/board.h"

// The depth the stack check allows in a machine stack of `region` bytes: the
// board's share of its own region (KORVANE_DEFAULT_STACK_SIZE of 0x6400
// bytes), the rest being headroom for what runs past the last check. The
// simulated board and the host runner have larger regions for their larger
// frames and keep the same share, so their headroom grows with them.
constexpr size_t stack_depth_limit(size_t region) {
    constexpr size_t board_region = KORVANE_DEFAULT_STACK_SIZE + KORVANE_EXCEPTION_STACK_SIZE;
    return size_t(uint64_t(region) * KORVANE_DEFAULT_STACK_SIZE / board_region);
}
static_assert(stack_depth_limit(KORVANE_DEFAULT_STACK_SIZE + KORVANE_EXCEPTION_STACK_SIZE) ==
              KORVANE_DEFAULT_STACK_SIZE);

constexpr uint32_t stack_sentinel = 0xDEADCAFE;

void stack_init();
bool stack_ok();
// Resets into safe mode (stack overflow) when the sentinel is gone.
void assert_heap_ok();
