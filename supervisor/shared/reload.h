// Auto-reload: restart the user's program shortly after the host has finished
// writing files to the drive.
#pragma once

#include <cstdint>

#include "supervisor/safe_mode.h"

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 1,
    AUTORELOAD_SUSPEND_BLE = 2,
    AUTORELOAD_SUSPEND_USB = 4,
    AUTORELOAD_SUSPEND_WEB = 8,
};

// Quiet time after the latest write before the program restarts.
constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_reset();
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
void autoreload_trigger();
bool autoreload_ready();
bool autoreload_pending();
// Milliseconds until autoreload_ready() turns true without further writes, or
// UINT32_MAX when no trigger is pending or a suspension holds it back. Waits
// that idle use it: becoming ready is not an interrupt.
uint32_t autoreload_ms_until_ready();
void reload_initiate(supervisor_run_reason_t run_reason);
