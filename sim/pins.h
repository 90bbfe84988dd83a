// The board's pin nets: one wire per pin of the chip, joining its pad to the
// parts attached outside (sim/parts.h).
//
// Everything that can drive a wire is a source: the chip's pad (the chip
// model owns one per pin), a button, an external resistor, a device model. A
// source drives strongly (an output, a closed switch, a fixed level), pulls
// through a resistance (a pad's pull, an external resistor), or does nothing.
// A wire's level resolves from all its sources at once, whenever one changes:
//   - strong drivers decide; when they disagree that is contention: it is
//     recorded as a signal (trace line "contention P0_7 chip=1 LEVEL=0", and
//     "contention P0_7 end" when it is over; also announced on stderr, and
//     like every signal not recorded when it lasts less than a microsecond)
//     and the wire takes the level of the strong drivers outside the chip (a
//     shorted button or a supply rail is stiffer than a pad's driver), low if
//     those disagree too;
//   - with no strong driver the pulls form a divider: the side with the
//     higher conductance wins;
//   - a wire nothing drives or pulls one way (floating) keeps its last level.
// Watchers (the chip's input register, an LED, a pin-level device model) hear
// every change of a wire's level or of whether it is strongly driven, at the
// moment it happens, on the firmware thread. Each level change is also a
// recorded signal "pin P2_12 1" (sim/signals.h).
//
// Pins are numbered port * 32 + pad; the board has P0_0-P0_31, P1_0-P1_31,
// P2_0-P2_31, P3_0-P3_9, P4_0 and P4_1.
#pragma once

#include <cstdint>

constexpr unsigned SIM_PIN_SLOTS = 5 * 32;

bool sim_pin_exists(unsigned pin);
// "P2_12".
const char *sim_pin_name(unsigned pin);
// The pin named "P2_12" or by one of the board's aliases (LED0 = P0_14, LED1 =
// P2_12, PB0 = P4_0); -1 if there is none.
int sim_pin_find(const char *name);

enum class sim_drive_kind : uint8_t { none, pull, strong };
struct sim_drive {
    sim_drive_kind kind = sim_drive_kind::none;
    bool high = false;
    uint32_t ohms = 0;  // of a pull

    static constexpr sim_drive released() { return {}; }
    static constexpr sim_drive strong(bool high) { return {sim_drive_kind::strong, high, 0}; }
    static constexpr sim_drive pull(bool high, uint32_t ohms) { return {sim_drive_kind::pull, high, ohms}; }
    constexpr bool operator==(const sim_drive &) const = default;
};

// A source on `pin`; `owner` names it in contention records and must stay
// valid; `on_chip` marks the chip's own pad. Sources are never removed: a
// part that lets go drives released().
using sim_pin_source_t = uint16_t;
sim_pin_source_t sim_pin_add_source(unsigned pin, const char *owner, bool on_chip = false);
void sim_pin_drive(sim_pin_source_t source, sim_drive drive);

bool sim_pin_level(unsigned pin);
// True while some source drives the wire strongly.
bool sim_pin_driven(unsigned pin);

using sim_pin_watcher = void (*)(void *context, unsigned pin, bool level, bool driven);
void sim_pin_watch(unsigned pin, sim_pin_watcher watcher, void *context);

// Start-up, in this order: sim_pins_init registers each pin's signal (whose
// value, carried from before a reset or low, is the wire's last level); the
// chip model and the parts add their sources and watchers; sim_pins_settle
// resolves every wire and tells every watcher its state.
void sim_pins_init();
void sim_pins_settle();
