// Tick conversions and the counted tick users. The counter is the port's RTC;
// every conversion truncates, in 64-bit arithmetic.
#include "supervisor/shared/tick.h"

#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/interpreter.h"

namespace {
// Number of users that need the tick; the port's tick runs while it is above 0.
uint32_t tick_enable_count = 0;
}

uint64_t supervisor_ticks_ms64() { return port_get_raw_ticks(nullptr) * 1000 / 1024; }
// Keeps the low 32 bits, which wrap after about 49.7 days, so compare times by unsigned
// difference.
uint32_t supervisor_ticks_ms32() { return uint32_t(supervisor_ticks_ms64()); }

uint64_t _get_raw_subticks() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 32 + subticks;
}

void supervisor_enable_tick() {
    common_hal_mcu_disable_interrupts();
    // Interrupts are off so that the count and the port's tick state change together.
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    // A surplus call leaves the count at 0 instead of wrapping it.
    if (tick_enable_count > 0) {
        --tick_enable_count;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void gk_hal_delay_ms(uint32_t ms) {
    uint64_t target = _get_raw_subticks() + uint64_t{ms} * 32768 / 1000;
    for (;;) {
        uint64_t now = _get_raw_subticks();
        if (now >= target || kr_exception_pending()) {
            return;
        }
        background_callback_run_all();
        // A callback may have made an exception pending; checking before idling avoids sleeping
        // first.
        if (kr_exception_pending()) {
            return;
        }
        uint64_t remaining = target - now;
        // Less than one tick cannot be slept, so the loop polls it out. 100 ms is 3276 subticks:
        // 102 ticks idle, 12 subticks polled.
        if (remaining >= 32) {
            port_interrupt_after_ticks(uint32_t(remaining / 32));
            port_idle_until_interrupt();
        }
    }
}
