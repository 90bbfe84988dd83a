// Milliseconds from the port's 1/1024 s tick counter.
#pragma once

#include <cstdint>

// Raw ticks × 1000 / 1024, truncated.
uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
// Raw ticks × 32 plus the sub-tick: 1/32768 s since the clock started.
uint64_t _get_raw_subticks();
void supervisor_enable_tick();
void supervisor_disable_tick();
// Cooperative delay: runs background work and idles; ends early when an
// exception becomes pending (the caller's next service point raises it).
void gk_hal_delay_ms(uint32_t ms);
