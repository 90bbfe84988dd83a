// Milliseconds from the port's 1/1024 s tick counter.
#pragma once

#include <cstdint>

// Raw ticks × 1000 / 1024, truncated.
uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
// The 29-bit millisecond count of supervisor.ticks_ms, which also orders the
// asyncio task queue: (milliseconds since start - 0x10000) mod 2^29, so it
// wraps 65.536 s after start-up and code meets the wrap early.
constexpr uint32_t SUPERVISOR_TICKS_MS29_MASK = 0x1FFFFFFF;
inline uint32_t supervisor_ticks_ms29() {
    return uint32_t(supervisor_ticks_ms64() - 0x10000) & SUPERVISOR_TICKS_MS29_MASK;
}
// Raw ticks × 32 plus the sub-tick: 1/32768 s since the clock started.
uint64_t _get_raw_subticks();
void supervisor_enable_tick();
void supervisor_disable_tick();
// For board layers whose clock counts nanoseconds (the host tools, the
// emulated-target image): 1/32768 s in `ns`, truncated, for any count.
inline uint64_t kr_subticks_from_ns(uint64_t ns) {
    constexpr uint64_t NS_PER_SECOND = 1000000000;
    return ns / NS_PER_SECOND * 32768 + ns % NS_PER_SECOND * 32768 / NS_PER_SECOND;
}
// port_get_raw_ticks's answer for a count of 1/32768 s.
inline uint64_t kr_raw_ticks_from_subticks(uint64_t subticks, uint8_t *subtick) {
    if (subtick != nullptr) {
        *subtick = uint8_t(subticks % 32);
    }
    return subticks / 32;
}
// Cooperative delay: runs background work and idles; ends early when an
// exception becomes pending (the caller's next service point raises it).
void gk_hal_delay_ms(uint32_t ms);
