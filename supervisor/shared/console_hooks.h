// The interpreter core's console: every byte it reads or writes passes here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/stream.h"  // the poll flags

// Waits for a byte, running background work; a pending keyboard interrupt or
// reload is raised out of the wait.
int gk_hal_stdin_rx_chr();
// Writes to the console (and into the boot.py capture while it runs).
void gk_hal_stdout_tx_strn(const char *text, size_t length);
void gk_hal_stdout_tx_str(const char *text);
// Text output: "\n" goes out as "\r\n" (prompts and the line editor write raw).
void gk_hal_stdout_tx_strn_cooked(const char *text, size_t length);
// Of the flags asked: GK_STREAM_POLL_RD when a byte is waiting,
// GK_STREAM_POLL_WR when a write would not wait.
uintptr_t gk_hal_stdio_poll(uintptr_t flags);
