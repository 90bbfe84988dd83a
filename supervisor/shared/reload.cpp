// The latest trigger time (32-bit milliseconds, 0 = none pending) is all the
// state besides the enable flag and the suspension mask; differences are taken
// in wrapping 32-bit arithmetic.
#include "supervisor/shared/reload.h"

#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/tick.h"

namespace {
bool autoreload_enabled = false;
// One bit per suspending party; a single set bit is enough to hold reloads back, and each party
// clears only its own.
uint32_t autoreload_suspended = 0;
volatile uint32_t last_autoreload_trigger = 0;
}  // namespace

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() { autoreload_enabled = false; }
bool autoreload_is_enabled() { return autoreload_enabled; }
void autoreload_reset() { last_autoreload_trigger = 0; }
void autoreload_suspend(uint32_t mask) { autoreload_suspended |= mask; }
void autoreload_resume(uint32_t mask) { autoreload_suspended &= ~mask; }

// A trigger that arrives while disabled or suspended is dropped, not remembered for later.
void autoreload_trigger() {
    if (!autoreload_enabled || autoreload_suspended) {
        return;
    }
    bool was_pending = last_autoreload_trigger != 0;
    uint32_t now = supervisor_ticks_ms32();
    // The millisecond count can itself be 0 when it wraps; storing 1 keeps that trigger from
    // reading as none pending.
    last_autoreload_trigger = now ? now : 1;
    // Only the first trigger requests the reload. Later ones just move the time forward, which
    // restarts the quiet period.
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready() {
    if (last_autoreload_trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    // Unsigned subtraction stays right across a wrap. The comparison is strict: a trigger at 1000
    // is ready at 1751, not at 1750.
    return uint32_t(supervisor_ticks_ms32() - last_autoreload_trigger) > AUTORELOAD_DELAY_MS;
}

bool autoreload_pending() { return last_autoreload_trigger != 0; }

uint32_t autoreload_ms_until_ready() {
    if (last_autoreload_trigger == 0 || autoreload_suspended != 0) {
        return UINT32_MAX;
    }
    uint32_t elapsed = supervisor_ticks_ms32() - last_autoreload_trigger;
    // The extra 1 matches the strict comparison in autoreload_ready: 751 right after a trigger, 1
    // at 750 ms elapsed, 0 from 751 on.
    return elapsed > AUTORELOAD_DELAY_MS ? 0 : AUTORELOAD_DELAY_MS + 1 - elapsed;
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    kr_schedule_reload_exception();
}
