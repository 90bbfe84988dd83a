// The board trace: one line per observable event, for tests and for people.
//
//   <simulated time in microseconds> <event> [details]
//
// Events: "boot <power-on|software|reset-pin>" at every start, "led <RRGGBB>"
// whenever the status LED shows a different colour (000000 = off), and "halt"
// when the processor stops. Lines are written with one write() each, so the
// trace stays whole across resets and in signal handlers.
#pragma once

#include <cstdint>

// -1 disables the trace.
void sim_trace_set_fd(int fd);
int sim_trace_fd();
// `event` and `detail` are plain text; `detail` may be null.
void sim_trace(const char *event, const char *detail);
void sim_trace_hex(const char *event, uint32_t value, int digits);
