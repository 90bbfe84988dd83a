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
void reload_initiate(supervisor_run_reason_t run_reason);
