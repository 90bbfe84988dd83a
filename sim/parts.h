// Parts wired to the simulated board: what sits outside the chip on its pins
// (and, for later kinds, on its buses).
//
// A parts file (--parts FILE) has one part per line,
//
//   <kind> <NAME> <key>=<value> ...        # comment
//
// where NAME (letters, digits, '_' and '-', at most 31 characters) is unique
// and values may be "quoted". Pins are named as the board module names them
// (P0_5, or LED0, LED1, PB0). The EvKit's own parts come first, as if they
// opened every file:
//   led    LED0 pin=P0_14 to=supply     (lit while the pin is driven low)
//   led    LED1 pin=P2_12 to=supply     (the status LED)
//   button PB0  pin=P4_0  to=ground     (needs the board's pull-up)
// Kinds (sim/parts_basic.cpp):
//   button   pin= to=ground|supply [pull=board|up|down] [ohms=10k]
//            closed while pressed; commands: press, release; pull=up or down
//            adds an external resistor of `ohms`
//   switch   the same keys and [initially=off|on]; commands: on, off
//   led      pin= to=ground|supply (the LED's other end); lit while the pin
//            is driven strongly to the other level; recorded as "part NAME on"
//   level    pin= [value=high|low|float]: a level driven strongly from
//            outside; commands: high, low, float
//   resistor pin= to=ground|supply [ohms=10k]: an external pull
// Resistances are numbers with an optional k or M (4.7k, 1M). The devices on
// the I2C, SPI and UART buses (bus=i2c0 address=0x50 ...) are the chip
// model's: ports/analog/chip/model/bus_parts.cpp and uart_parts.cpp.
//
// Timeline events (sim/timeline.h), checked when the timeline loads:
//   <ms> press NAME | release NAME     a button
//   <ms> part NAME <command>           any part's command
//   <ms> pin P0_5 low|high|float       the test rig drives a pin strongly (or
//                                      lets go of it)
//
// Adding a kind: write a class derived from sim_part and a factory that reads
// its settings from a sim_part_spec, and register it with
// sim_part_kind_register before the files load. A part attaches to pins
// through sim/pins.h (sources, watchers), may record signals (sim/signals.h),
// act at times of its own (sim_timer_at in sim/clock.h), and keep state that
// survives a board reset (save/restore).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class sim_part {
public:
    sim_part(std::string name, const char *kind) : name_(std::move(name)), kind_(kind) {}
    virtual ~sim_part() = default;
    const std::string &name() const { return name_; }
    const char *kind() const { return kind_; }

    // The commands the part takes, space-separated, for messages ("press
    // release"); empty when it takes none. A command that takes a value is
    // listed as "name=" and given as one word, "temperature=31.5".
    virtual const char *commands() const { return ""; }
    // What is wrong with `command` (empty when the part takes it); by default
    // it must be one of commands(), or start with one that ends in '='.
    virtual std::string check_command(const std::string &command) const;
    // Runs `command` (one that check_command accepts), on the firmware thread.
    virtual void command(const std::string &command) { (void)command; }
    // The command that flips the part (a button's press or release), for the
    // console's Ctrl-] 1-9; null when it has none.
    virtual const char *toggle_command() const { return nullptr; }
    // State that survives a reset of the board, as text without spaces or
    // commas; restore gets what save gave in the image before.
    virtual std::string save() const { return ""; }
    virtual void restore(const std::string &state) { (void)state; }
    // Runs once every part is made and restored, before the firmware starts
    // (a part with a helper thread starts it here).
    virtual void start() {}
    // Runs on the firmware thread at a poll point after any thread asked for
    // it with sim_parts_poll_later.
    virtual void poll() {}

private:
    std::string name_;
    const char *kind_;
};

// One line of a parts file, for a factory to read its settings from. Each
// take_* consumes a setting; the first problem is kept in `error` (and later
// calls do nothing), and finish() reports settings nobody took.
struct sim_part_spec {
    std::string kind;
    std::string name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string error;

    bool ok() const { return error.empty(); }
    // The pin of setting `key`, or -1 (an error when `required`).
    int take_pin(const char *key, bool required);
    // The index in `choices` (a null-terminated list) of the setting's value,
    // or `fallback` when it is absent.
    int take_choice(const char *key, const char *const *choices, int fallback);
    // A resistance in ohms, or `fallback` when absent.
    unsigned take_ohms(const char *key, unsigned fallback);
    // An integer from `min` to `max` (decimal, or hex with 0x; K and M
    // multiply by 1024 and 1048576), or `fallback` when absent.
    long take_int(const char *key, long min, long max, long fallback);
    // A decimal number from `min` to `max`, or `fallback` when absent.
    double take_real(const char *key, double min, double max, double fallback);
    // The text as given, or `fallback` when absent.
    std::string take_text(const char *key, const char *fallback);
    bool has(const char *key) const;
    // Takes the setting's text out; false when it is absent.
    bool take(const char *key, std::string &value);
    void finish();
    void fail(const std::string &why);
};

using sim_part_factory = std::unique_ptr<sim_part> (*)(sim_part_spec &spec);
void sim_part_kind_register(const char *kind, sim_part_factory factory);
void sim_parts_register_basic();

// Loads the EvKit's own parts, then `path` (may be null), restores the
// states carried across a reset, and registers the timeline events. A
// malformed file is reported on stderr and ends the simulator.
void sim_parts_load(const char *path);
sim_part *sim_part_find(const std::string &name);

// Any thread (the console's reader): flips the n-th part (1-9) that has a
// toggle command, at the firmware thread's next poll point; sim_parts_poll
// runs there.
void sim_parts_toggle_later(int n);
// Any thread: every part's poll() runs at the firmware thread's next poll
// point (a part's helper thread hands over what it collected that way).
void sim_parts_poll_later();
void sim_parts_poll();

// Parts call this after a change of the state they save, so that the
// carried text is current whenever a reset comes.
void sim_parts_state_changed();
// The environment string carrying the parts' states (null when none).
char *sim_parts_carry();
