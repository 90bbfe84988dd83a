// Integration points: calls of the run loop into parts that are not wired into
// the firmware yet (the interpreter core, the drive, the processor module;
// USB is wired in, and its headers are included below). integration_hooks.cpp gives each a body that models "not there
// yet"; whoever wires a part in deletes its entries here and includes the
// part's own header instead.
//
// The model while nothing is wired: the drive is real (supervisor/shared/
// filesystem.h) but no file on it can be run (import stat finds nothing), so
// boot.py and the program are never found: the board writes /boot_out.txt,
// reports "Code done running." and the prompt comes up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/shared/filesystem.h"

#include "py/obj.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_console.h"
#include "supervisor/shared/usb/usb_functions.h"

// Wired in: the runner and prompts, the line editor, the pending exception.
#include "py/scheduler.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"

// Finding and reading files to run (wired in).
#include "extmod/vfs_import.h"

// The current directory (wired in).
#include "shared-module/os/__init__.h"

#include "supervisor/shared/status_bar.h"

// At-exit handlers, hardware resets.
void shared_module_atexit_execute(pyexec_result_t *result);
void atexit_reset();
void reset_all_pins();
void reset_board_buses();
void common_hal_mcu_processor_get_uid(uint8_t *raw_id);

// The processor module (shared-bindings/microcontroller).
enum mcu_reset_reason_t {
    RESET_REASON_POWER_ON,
    RESET_REASON_BROWNOUT,
    RESET_REASON_SOFTWARE,
    RESET_REASON_DEEP_SLEEP_ALARM,
    RESET_REASON_RESET_PIN,
    RESET_REASON_WATCHDOG,
    RESET_REASON_UNKNOWN,
    RESET_REASON_RESCUE_DEBUG,
};
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();

