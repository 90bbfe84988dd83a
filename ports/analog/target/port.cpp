// What the library modules ask of the board, answered by the emulated-target
// image: the tick counter is the instruction clock (one instruction is one
// nanosecond of emulated time, so a run's times repeat exactly), a delay
// spins on it until its time is up or an exception is pending, and there is
// no random source (the emulated machine has none), so the random module
// seeds itself from the clock.
#include "ports/analog/target/image.h"
#include "py/gkstate.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

// 1/32768 s since the image started.
uint64_t raw_subticks() { return kr_subticks_from_ns(image_instruction_count()); }

}  // namespace

uint64_t port_get_raw_ticks(uint8_t *subticks) { return kr_raw_ticks_from_subticks(raw_subticks(), subticks); }

uint64_t supervisor_ticks_ms64() { return port_get_raw_ticks(nullptr) * 1000 / 1024; }

void gk_hal_delay_ms(uint32_t ms) {
    uint64_t target = raw_subticks() + uint64_t{ms} * 32768 / 1000;
    while (raw_subticks() < target && GK_STATE_THREAD(gk_pending_exception) == GK_OBJ_NULL) {
    }
}

bool common_hal_os_urandom(uint8_t *, size_t) { return false; }
