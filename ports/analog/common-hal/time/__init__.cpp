// The time module's clock on this board: the supervisor's millisecond count,
// the port's 1/1024 s tick counter with its 1/32 sub-tick, and the
// supervisor's cooperative delay. The host tools and the emulated-target
// image provide the same three from their own clocks.
#include "shared-bindings/time/__init__.h"

#include "py/gkstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms() { return supervisor_ticks_ms64(); }

// 10^9 / 1024 = 976,562.5 ns a tick and 10^9 / 32768 = 30,517.6 ns a
// sub-tick (taken as 30,518).
uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 976562 + ticks / 2 + uint64_t{subticks} * 30518;
}

// The supervisor's delay takes 32 bits of milliseconds (49 days); longer
// waits are a series of them.
void common_hal_time_delay_ms(uint64_t ms) {
    constexpr uint64_t LONGEST = UINT32_MAX / 2;
    while (ms > 0 && GK_STATE_THREAD(gk_pending_exception) == GK_OBJ_NULL) {
        uint64_t step = ms < LONGEST ? ms : LONGEST;
        gk_hal_delay_ms(uint32_t(step));
        ms -= step;
    }
}
