// Integration points: calls of the run loop into parts that are not wired into
// the firmware yet (the interpreter core, the drive; USB, pins and the
// processor module are wired in, and their headers are included below).
// integration_hooks.cpp gives each a body that models "not there yet";
// whoever wires a part in deletes its entries here and includes the part's
// own header instead.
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

// At-exit handlers (wired in).
#include "shared-module/atexit/__init__.h"

// Wired in: pins and the processor (reset_all_pins, reset_board_buses, the
// unique identifier, reset reason and interrupt masking).
#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/__init__.h"
