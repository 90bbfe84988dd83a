// Simulated time and the firmware thread's idle.
//
// Simulated time is nanoseconds since the board was powered on; it continues
// across resets (the simulator carries it through the re-exec), so a scripted
// timeline is one time line for the whole session. In real-time mode it is the
// monotonic clock; in virtual-time mode it stands still while the firmware
// computes and jumps to the next timer whenever the firmware idles, so waits of
// seconds take no wall time and every run is repeatable.
//
// Timers are how device models act at a given time: the function runs on the
// firmware thread at the next poll point once its time has come (in virtual
// time, exactly at that time). A model typically updates its registers there
// and raises an interrupt line (sim/interrupts.h).
//
// A device on the pins acts while the processor busy-waits, too: a 1-Wire
// sensor ends its presence pulse in the middle of the firmware's delay, and
// a bus device lets go of a stretched clock while the firmware polls it.
// Device timers (sim_device_timer_at) therefore also run inside busy waits,
// each at its own time, with the clock standing at that time; they may only
// change wires and the device's own state, never call into the firmware.
#pragma once

#include <cstdint>

enum class sim_time_mode : uint8_t { real, virtual_time };

constexpr uint64_t SIM_NS_PER_MS = 1000000;
constexpr uint64_t SIM_NEVER = UINT64_MAX;

// `now_ns` is the simulated time at start-up (0 at power-on).
void sim_clock_init(sim_time_mode mode, uint64_t now_ns);
sim_time_mode sim_clock_mode();
uint64_t sim_now_ns();

// Busy wait of `ns` (a delay loop on the board): virtual time advances by it,
// and the device timers that fall due meanwhile run at their times.
void sim_clock_busy_wait(uint64_t ns);

using sim_timer_fn = void (*)(void *context);
// Firmware thread. Returns an id for sim_timer_cancel; a time in the past runs
// at the next poll point.
uint32_t sim_timer_at(uint64_t when_ns, sim_timer_fn fn, void *context);
// A timer of a device on the wires: it also runs inside busy waits.
uint32_t sim_device_timer_at(uint64_t when_ns, sim_timer_fn fn, void *context);
void sim_timer_cancel(uint32_t id);
// Runs every timer whose time has come; true when one ran.
bool sim_timers_run_due();

// Firmware thread: wait for an interrupt (the processor's wait-for-interrupt).
// Returns once a handler or a timer has run. In virtual time, when nothing at
// all is left to happen, the simulator ends (status 3).
void sim_idle();
// A poll point that never waits: due timers, then deliverable interrupts,
// then the hook (set once, by the simulator's start).
void sim_poll();
void sim_clock_on_poll(void (*hook)());
// Any thread: an idle firmware thread re-checks its wake-up conditions.
void sim_clock_wake();
// Called on every clock read by the firmware; in virtual time a loop that
// polls the clock without ever idling is treated as idling.
void sim_clock_note_read();
