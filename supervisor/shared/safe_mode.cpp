// Safe-mode reasons across a reset.
//
// A reason r is kept in the saved word as SAFE_MODE_DATA_GUARD with r in bits
// 8-15. The guard fills the top and the bottom byte, so a word left over from
// power-up (or written by anything else) is not mistaken for a reason.
#include "supervisor/safe_mode.h"

#include "supervisor/port.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FF;
constexpr uint32_t SAFE_MODE_WINDOW_MS = 1000;
constexpr uint32_t SAFE_MODE_BLINK_PERIOD_MS = 250;
constexpr uint32_t SAFE_MODE_BLINK_ON_MS = 125;

// Reason this run is in safe mode for. It lives in RAM only; the saved word is what carries a
// reason over a reset.
safe_mode_t _safe_mode = SAFE_MODE_NONE;
supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;

#ifndef KORVANE_ISSUE_TRACKER
#define KORVANE_ISSUE_TRACKER "https://korvane.invalid/issues"
#endif
constexpr const char *ISSUE_TRACKER = KORVANE_ISSUE_TRACKER;

// The explanation of each reason and whether it is one of the crash group.
struct reason_text {
    const char *text;
    bool crash;
};

// A value without a case of its own falls to the default and is reported as a crash with an
// unknown reason, so a new reason needs an entry here.
reason_text explain(safe_mode_t reason) {
    switch (reason) {
    case SAFE_MODE_BROWNOUT: return {"Power dipped. Make sure you are providing enough power.", false};
    case SAFE_MODE_FLASH_WRITE_FAIL: return {"Failed to write internal flash.", true};
    case SAFE_MODE_GC_ALLOC_OUTSIDE_VM: return {"Heap allocation when VM not running.", true};
    case SAFE_MODE_HARD_FAULT: return {"Hard fault: memory access or instruction error.", true};
    case SAFE_MODE_INTERRUPT_ERROR: return {"Interrupt error.", true};
    case SAFE_MODE_NLR_JUMP_FAIL: return {"NLR jump failed. Likely memory corruption.", true};
    case SAFE_MODE_NO_KORVANE: return {"KORVANE drive could not be found or created.", false};
    case SAFE_MODE_NO_HEAP: return {"Unable to allocate to the heap.", true};
    case SAFE_MODE_PROGRAMMATIC:
        return {"The `microcontroller` module was used to boot into safe mode.", false};
    case SAFE_MODE_SAFEMODE_PY_ERROR: return {"Error in safemode.py.", false};
    case SAFE_MODE_SDK_FATAL_ERROR: return {"Third-party firmware fatal error.", true};
    case SAFE_MODE_STACK_OVERFLOW: return {"Stack overflow. Increase stack size.", false};
    case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
        return {"Boot device must be first (interface #0).", false};
    case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
        return {"USB devices need more endpoints than are available.", false};
    case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
        return {"USB devices specify too many interface names.", false};
    case SAFE_MODE_USER: return {"You pressed the reset button during boot.", false};
    case SAFE_MODE_WATCHDOG: return {"Internal watchdog timer expired.", false};
    case SAFE_MODE_MANUAL:
    default: return {"Unknown reason.", true};
    }
}

// The argument is passed on as ticks of 1/1024 s, so the sleep runs slightly short (125 ticks are
// about 122 ms), and another interrupt can end it sooner. Callers must check the clock again
// rather than count on the full time.
void sleep_ms(uint32_t ms) {
    port_interrupt_after_ticks(ms);
    port_idle_until_interrupt();
}

}  // namespace

safe_mode_t get_safe_mode() { return _safe_mode; }
// Changes the current run only; use safe_mode_on_next_reset to affect the next one.
void set_safe_mode(safe_mode_t reason) { _safe_mode = reason; }
supervisor_run_reason_t supervisor_get_run_reason() { return _run_reason; }
void supervisor_set_run_reason(supervisor_run_reason_t reason) { _run_reason = reason; }

void safe_mode_on_next_reset(safe_mode_t reason) {
    // Reason 3 gives 0xAD0003AF. The reason must fit in 8 bits, or it would spill into the guard's
    // top byte.
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (uint32_t(reason) << 8));
}

// Decides at start-up whether this run is in safe mode. A reason left in the saved word wins;
// otherwise certain reset causes skip the window, and the rest wait up to a second for a reset or
// the boot button.
safe_mode_t wait_for_safe_mode_reset() {
    uint32_t reset_state = port_get_saved_word();
    safe_mode_t reason = safe_mode_t((reset_state >> 8) & 0xFF);
    // A guard with reason 0 is the normal state after a reason has been used up, so it counts as
    // no request.
    if ((reset_state & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && reason != SAFE_MODE_NONE) {
        // Clears bits 8-15 and keeps the guard, 0xAD0003AF becoming 0xAD0000AF, so the same reason
        // is not found again at the next reset.
        port_set_saved_word(reset_state & ~0xFF00u);
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    // These causes return before the window is armed, so they neither delay the start nor change
    // the saved word.
    switch (common_hal_mcu_processor_get_reset_reason()) {
    case RESET_REASON_BROWNOUT:
    case RESET_REASON_DEEP_SLEEP_ALARM:
    case RESET_REASON_WATCHDOG:
    case RESET_REASON_RESCUE_DEBUG:
        return SAFE_MODE_NONE;
    default:
        break;
    }

    // A reset during this window boots into safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    bool boot_button = false;
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= SAFE_MODE_WINDOW_MS) {
            break;
        }
        // The button gives the same result as a reset in the window, but without needing the
        // reset.
        if (port_boot_button_pressed()) {
            boot_button = true;
            break;
        }
        uint32_t phase = uint32_t(elapsed % SAFE_MODE_BLINK_PERIOD_MS);
        bool lit = phase < SAFE_MODE_BLINK_ON_MS;
        new_status_color(lit ? YELLOW : BLACK);
        // Sleeps to the next colour change or the end of the window, whichever is nearer. At 300
        // ms the phase is 50, so the LED is lit and changes in 75 ms; at 900 ms both limits are
        // 100 ms.
        uint32_t until_change = lit ? SAFE_MODE_BLINK_ON_MS - phase : SAFE_MODE_BLINK_PERIOD_MS - phase;
        uint64_t left = SAFE_MODE_WINDOW_MS - elapsed;
        sleep_ms(uint32_t(until_change < left ? until_change : left));
    }
    new_status_color(BLACK);
    status_led_deinit();
    // Disarms the window by putting back the word read at entry. Without this, a reset at a later
    // time would still boot into safe mode as a user request.
    port_set_saved_word(reset_state);
    if (boot_button) {
        return SAFE_MODE_USER;
    }
    return SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    // The test relies on the numeric order of the reasons: those up to SAFE_MODE_BROWNOUT never
    // lead to the halt, whether as the current or the new reason.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        // A crash while already in crash safe mode: stop rather than reset in a loop.
        port_halt();
    }
    // The reason has to be in the saved word before the reset, since wait_for_safe_mode_reset
    // reads it from there on the next start.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write("\r\nYou are in safe mode because:\r\n");
    reason_text explanation = explain(reason);
    // Only the crash group gets the request to file an issue; other reasons print their
    // explanation alone.
    if (explanation.crash) {
        serial_write("Korvane core code crashed hard. Whoops!\r\n");
        serial_write(explanation.text);
        serial_write("\r\nPlease file an issue with your program at ");
        serial_write(ISSUE_TRACKER);
        serial_write(".");
    } else {
        serial_write(explanation.text);
    }
    serial_write("\r\nPress reset to exit safe mode.\r\n");
}
