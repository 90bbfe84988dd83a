// Recorded signals: the two-valued things the trace and the VCD file follow
// over time, such as a pin's level ("pin P2_12 1") or an LED ("part LED0 on").
//
// A change is written as a trace line "<µs> <event> <name> <value text>" and,
// with --vcd, as a value change of the signal's wire (timescale 1 µs, one
// scope per group: "pins", "parts"). Changes within one microsecond of
// simulated time are merged: what is written is the value the signal settles
// at, so a pulse shorter than that (a pad passing its old latch level on the
// way to being driven) leaves no record. All pending changes share one
// microsecond, and they are written before any later line or change.
//
// Values survive a reset: sim_signals_carry hands them to the next image,
// which goes on from them and writes only real changes.
#pragma once

#include <cstddef>
#include <cstdint>

using sim_signal_t = uint16_t;

// How a signal is shown besides its trace lines.
enum : uint8_t {
    SIM_SIGNAL_VCD = 1,        // a wire in the VCD file
    SIM_SIGNAL_ANNOUNCED = 2,  // a line on stderr whenever it turns high
};

// `event`, `low_text`, `high_text` and `scope` must stay valid; the name is
// copied (at most 31 characters). The initial value is the one carried from
// before a reset, else `initial`. Signals are added in the same order in
// every image.
sim_signal_t sim_signal_add(const char *event, const char *name, const char *low_text,
                            const char *high_text, const char *scope, bool initial, uint8_t flags);
// The latest value (pending or written).
bool sim_signal_value(sim_signal_t signal);
void sim_signal_set(sim_signal_t signal, bool value);
// Sets the signal high with `text` (copied, at most 63 characters) as what
// its line says, in place of its high text.
void sim_signal_set_high(sim_signal_t signal, const char *text);

// Start-up. On a first start (no carried values), values set before
// sim_signals_begin are where the record starts and are not written as
// changes; begin writes the VCD header (to `vcd_fd`, -1 for none) with them.
// After a reset the record goes on from the carried values at once, and the
// VCD file is the one carried across (its header is there already).
void sim_signals_init(bool first_start);
void sim_signals_begin(int vcd_fd);

// Writes the pending changes if they are older than `now_us`; or all.
void sim_signals_flush_before(uint64_t now_us);
void sim_signals_flush_all();
// Before the simulator ends: all changes, then the VCD's final time stamp.
void sim_signals_finish();

// Environment strings carrying the values and the VCD state across a reset,
// formatted by hand into static storage (a reset may come from a fault
// handler). Returns how many it put into `out`.
size_t sim_signals_carry(char **out, size_t room);
// The VCD descriptor carried across a reset, or -1.
int sim_signals_carried_vcd_fd();
