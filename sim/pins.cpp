// Each wire lists its sources and watchers; a change of one source resolves
// that wire again from all of its sources (a handful at most), so the level
// never depends on the order in which things happened. Conductances are
// integers (nanosiemens), so equal pulls compare equal exactly.
#include "sim/pins.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/signals.h"

namespace {

// Works out the level of each pin's wire and passes changes on to the recorded signals and the
// watchers. sim_pin_drive stores a source's new drive and has resolve combine all the sources of
// that wire. Until sim_pins_settle sets `settled`, resolve only updates the stored level and
// driven flag, so parts can attach and drive during start-up without records or callbacks.
// sim_pins_init has to run before that, since resolve then uses the signal ids it hands out.
constexpr uint8_t PADS_PER_PORT[5] = {32, 32, 32, 10, 2};

struct alias {
    const char *name;
    unsigned pin;
};
// The board module's aliases of the EvKit's LEDs and button.
constexpr alias ALIASES[] = {{"LED0", 0 * 32 + 14}, {"LED1", 2 * 32 + 12}, {"PB0", 4 * 32 + 0}};

// A source's id is its index in `sources`, so entries must never be removed or reordered.
struct source_record {
    uint16_t pin;
    bool on_chip;
    const char *owner;
    sim_drive drive;
};

struct watcher_record {
    sim_pin_watcher fn;
    void *context;
};

struct net {
    bool level = false;
    bool driven = false;
    bool contention = false;
    sim_signal_t signal = 0;
    sim_signal_t contention_signal = 0;
    std::vector<sim_pin_source_t> sources;
    std::vector<watcher_record> watchers;
};

net nets[SIM_PIN_SLOTS];
std::vector<source_record> sources;
char names[SIM_PIN_SLOTS][8];
bool settled = false;

// Who drives the wire strongly, as "chip=1 BUTTON=0".
std::string strong_drivers(unsigned pin) {
    std::string detail;
    for (sim_pin_source_t id : nets[pin].sources) {
        const source_record &s = sources[id];
        if (s.drive.kind == sim_drive_kind::strong) {
            detail += detail.empty() ? "" : " ";
            detail += s.owner;
            detail += s.drive.high ? "=1" : "=0";
        }
    }
    return detail;
}

void resolve(unsigned pin, bool tell_watchers) {
    net &n = nets[pin];
    // These arrays are indexed by level: [0] collects what drives or pulls low, [1] what goes
    // high.
    bool strong[2] = {false, false};
    bool outside[2] = {false, false};
    uint64_t conductance[2] = {0, 0};
    for (sim_pin_source_t id : n.sources) {
        const sim_drive &d = sources[id].drive;
        if (d.kind == sim_drive_kind::strong) {
            strong[d.high] = true;
            outside[d.high] |= !sources[id].on_chip;
        } else if (d.kind == sim_drive_kind::pull) {
            // 10000 ohms count as 100000 nS, so two such pull-ups (200000) beat one such
            // pull-down. Zero ohms is taken as 1 to avoid dividing by zero, and above 1000000000
            // ohms the result rounds to 0, which is no pull at all.
            conductance[d.high] += 1000000000ull / (d.ohms ? d.ohms : 1);
        }
    }
    // Starting from the old level is what makes a floating wire, or one with equal pulls, keep it.
    bool level = n.level;
    bool contention = strong[0] && strong[1];
    if (contention) {
        // With the chip high and a button to ground, outside[0] is set and the wire goes low; with
        // the chip low and an outside supply it goes high.
        level = outside[1] && !outside[0];
    } else if (strong[0] || strong[1]) {
        level = strong[1];
    } else if (conductance[0] != conductance[1]) {
        level = conductance[1] > conductance[0];
    }
    bool driven = strong[0] || strong[1];
    bool changed = level != n.level || driven != n.driven;
    // Stored before any watcher runs, so a watcher that reads the pin sees the new state.
    n.level = level;
    n.driven = driven;
    // n.contention is left untouched here, so the first resolve after settling still compares
    // against the value carried over a reset.
    if (!settled) {
        return;
    }
    if (contention != n.contention) {
        n.contention = contention;
        if (contention) {
            sim_signal_set_high(n.contention_signal, strong_drivers(pin).c_str());
        } else {
            sim_signal_set(n.contention_signal, false);
        }
    }
    sim_signal_set(n.signal, level);
    if (changed || tell_watchers) {
        for (const watcher_record &w : n.watchers) {
            w.fn(w.context, pin, level, driven);
        }
    }
}

}  // namespace

bool sim_pin_exists(unsigned pin) {
    // The slot check comes first because it keeps the port index inside the table. Slot 106 is
    // port 3, pad 10, which fails as that port has 10 pads, 0 to 9.
    return pin < SIM_PIN_SLOTS && pin % 32 < PADS_PER_PORT[pin / 32];
}

const char *sim_pin_name(unsigned pin) { return sim_pin_exists(pin) ? names[pin] : "?"; }

int sim_pin_find(const char *name) {
    for (const alias &a : ALIASES) {
        if (strcmp(name, a.name) == 0) {
            return int(a.pin);
        }
    }
    for (unsigned pin = 0; pin < SIM_PIN_SLOTS; ++pin) {
        if (sim_pin_exists(pin) && strcmp(name, names[pin]) == 0) {
            return int(pin);
        }
    }
    return -1;
}

sim_pin_source_t sim_pin_add_source(unsigned pin, const char *owner, bool on_chip) {
    sim_pin_source_t id = sim_pin_source_t(sources.size());
    // The source starts released and cannot affect the level, so the wire need not be resolved
    // here.
    sources.push_back({uint16_t(pin), on_chip, owner, sim_drive::released()});
    nets[pin].sources.push_back(id);
    return id;
}

void sim_pin_drive(sim_pin_source_t source, sim_drive drive) {
    source_record &s = sources[source];
    if (s.drive == drive) {
        return;
    }
    s.drive = drive;
    resolve(s.pin, false);
}

bool sim_pin_level(unsigned pin) { return nets[pin].level; }
bool sim_pin_driven(unsigned pin) { return nets[pin].driven; }

void sim_pin_watch(unsigned pin, sim_pin_watcher watcher, void *context) {
    nets[pin].watchers.push_back({watcher, context});
    // A watcher added before settling is not called now; sim_pins_settle tells it the state.
    if (settled) {
        watcher(context, pin, nets[pin].level, nets[pin].driven);
    }
}

void sim_pins_init() {
    for (unsigned pin = 0; pin < SIM_PIN_SLOTS; ++pin) {
        if (sim_pin_exists(pin)) {
            snprintf(names[pin], sizeof names[pin], "P%u_%u", pin / 32, pin % 32);
            nets[pin].signal = sim_signal_add("pin", names[pin], "0", "1", "pins", false, SIM_SIGNAL_VCD);
            nets[pin].level = sim_signal_value(nets[pin].signal);
            nets[pin].contention_signal =
                sim_signal_add("contention", names[pin], "end", "", "contention", false, SIM_SIGNAL_ANNOUNCED);
            nets[pin].contention = sim_signal_value(nets[pin].contention_signal);
        }
    }
}

void sim_pins_settle() {
    // Set before the loop, as resolve would otherwise return early. A watcher called in the loop
    // may drive a pin not yet reached; that wire's watchers can then hear its state twice.
    settled = true;
    for (unsigned pin = 0; pin < SIM_PIN_SLOTS; ++pin) {
        if (sim_pin_exists(pin)) {
            resolve(pin, true);
        }
    }
}
