// The board trace: one line per observable event, for tests and for people.
//
//   <simulated time in microseconds> <event> [details]
//
// Events: "boot <power-on|software|reset-pin>" at every start, "led <RRGGBB>"
// whenever the status LED shows a different colour (000000 = off), "halt"
// when the processor stops; the recorded signals (sim/signals.h: "pin P2_12
// 1", "part LED0 on"), contention on a pin (sim/pins.h) and the buses'
// traffic ("i2c ...", "spi ...", "uart ...": the chip model). Lines are written
// with one write() each, so the trace stays whole across resets and in signal
// handlers, and in time order.
#pragma once

#include <cstdint>

// -1 disables the trace.
void sim_trace_set_fd(int fd);
int sim_trace_fd();
// `event` and `detail` are plain text; `detail` may be null.
void sim_trace(const char *event, const char *detail);
void sim_trace_hex(const char *event, uint32_t value, int digits);
// A line with a time of its own (not later than now), written as is.
void sim_trace_at(uint64_t time_us, const char *event, const char *detail);
// Runs before every line sim_trace writes, with that line's time: the signal
// recorder writes its older merged changes there, keeping the order.
void sim_trace_set_before_line(void (*hook)(uint64_t now_us));
