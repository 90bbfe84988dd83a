// The simulated board as a process: its memory, its firmware thread, resets.
//
// The process entry (sim/start.cpp) maps the board's RAM, creates the machine
// stack, brings up the console bridge, the clock and the timeline, and then
// runs the firmware's own `main` on a thread whose stack is that machine
// stack. A reset of the board ends the process image and starts it again
// (exec of the same program with the same arguments), carrying across what
// survives a reset on the board: the saved word, the simulated time, the
// position in the timeline, the console, the trace and VCD files, and what is
// outside the chip (the pins' last levels, the parts' states).
#pragma once

#include <cstddef>
#include <cstdint>

enum class sim_reset_kind : uint8_t {
    power_on = 0,   // first start or power cycle: the saved word is lost
    software = 1,   // the firmware reset itself (reset_cpu)
    reset_pin = 2,  // the reset button
};

struct sim_memory_layout {
    uint8_t *ram;          // base of the board's RAM (1 MiB)
    size_t ram_size;
    uint32_t *stack_limit; // lowest word of the machine stack (the sentinel)
    uint32_t *stack_top;   // one past the highest word the firmware may use
    size_t stack_size;
};

const sim_memory_layout &sim_memory();
sim_reset_kind sim_last_reset();
// Path of the file that holds the board's internal flash (--flash); the same
// file across resets and power cycles.
const char *sim_flash_path();

// Both end this process image; the board starts again.
[[noreturn]] void sim_reset(sim_reset_kind kind);
// Stop the processor for good (a crash inside crash handling): the board does
// nothing until it is reset or the simulator is left.
[[noreturn]] void sim_halt(const char *why);
// Leave the simulator: restore the terminal, flush traces, exit with `status`.
[[noreturn]] void sim_end(int status, const char *why);
[[noreturn]] void sim_fatal(const char *why);

// True in the sanitizer build (faults are then left to the sanitizer where
// both want the same signal).
bool sim_sanitized();
