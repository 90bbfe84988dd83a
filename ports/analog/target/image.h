// Entry points shared by the pieces of the emulated-target test image.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs what the command line asks for; returns the exit status.
int image_main();
// Flushes the console and ends the emulator with this status.
[[noreturn]] void image_exit(int status);
// Instruction clock: instructions executed since image_start (exact when the
// emulator counts instructions, -icount shift=0).
uint64_t image_instruction_count();
void image_clock_start();
// The built-in check of the core on this processor; returns the exit status.
int image_self_check();
// Console output: buffered, flushed at each line end and at exit.
void image_console_write(bool error_stream, const char *text, size_t length);
void image_console_flush();
