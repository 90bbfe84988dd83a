// The basic part kinds: buttons and switches, LEDs, fixed levels and
// resistors (see sim/parts.h for their settings and commands).
#include "sim/parts.h"

#include <cstring>

#include "sim/pins.h"
#include "sim/signals.h"

namespace {

// Turns part descriptions into sources and watchers on the pins' wires. Each maker takes its
// settings from the spec first and attaches to the pin only if spec.ok() still holds, so a
// rejected part touches no wire. For contacts and levels, commands and restored states go through
// one function that sets the state and drives the source together, so the two cannot drift apart.
// The LED works the other way round: it watches its wire and turns what it hears into a recorded
// signal.
const char *const ENDS[] = {"ground", "supply", nullptr};
const char *const PULLS[] = {"board", "up", "down", nullptr};
const char *const STATES[] = {"off", "on", nullptr};
// The position in this list is the value of level_, and save and restore use the texts, so
// reordering or renaming entries changes both. The closing nullptr ends the loop in restore.
const char *const LEVELS[] = {"float", "low", "high", nullptr};
constexpr unsigned DEFAULT_OHMS = 10000;

// A contact from the pin to ground or supply, with an optional external pull.
class contact_part : public sim_part {
public:
    contact_part(sim_part_spec &spec, const char *kind, const char *commands)
        : sim_part(spec.name, kind), commands_(commands) {
        pin_ = unsigned(spec.take_pin("pin", true));
        to_supply_ = spec.take_choice("to", ENDS, 0) == 1;
        int pull = spec.take_choice("pull", PULLS, 0);
        unsigned ohms = spec.take_ohms("ohms", DEFAULT_OHMS);
        if (!spec.ok()) {
            return;
        }
        // A new source starts released, so the contact is open until set_closed drives it. The
        // source record keeps the name's pointer, not a copy.
        contact_ = sim_pin_add_source(pin_, name().c_str());
        if (pull != 0) {
            // The pull is a source of its own, so it stays in force whatever the contact does: a
            // closed contact overrides it, an open one leaves the wire to it. Its drive never
            // changes, so the id is not kept.
            sim_pin_drive(sim_pin_add_source(pin_, name().c_str()), sim_drive::pull(pull == 1, ohms));
        }
    }

    const char *commands() const override { return commands_; }
    const char *toggle_command() const override {
        bool button = strcmp(kind(), "button") == 0;
        return closed_ ? (button ? "release" : "off") : (button ? "press" : "on");
    }
    void command(const std::string &command) override {
        set_closed(command == "press" || command == "on");
        sim_parts_state_changed();
    }
    std::string save() const override { return closed_ ? "closed" : ""; }
    // Only the exact text "closed" closes the contact; any other state opens it.
    void restore(const std::string &state) override { set_closed(state == "closed"); }

    void set_closed(bool closed) {
        closed_ = closed;
        sim_pin_drive(contact_, closed ? sim_drive::strong(to_supply_) : sim_drive::released());
    }

private:
    const char *commands_;
    unsigned pin_ = 0;
    bool to_supply_ = false;
    sim_pin_source_t contact_ = 0;
    bool closed_ = false;
};

std::unique_ptr<sim_part> make_button(sim_part_spec &spec) {
    return std::make_unique<contact_part>(spec, "button", "press release");
}

std::unique_ptr<sim_part> make_switch(sim_part_spec &spec) {
    bool initially_on = spec.take_choice("initially", STATES, 0) == 1;
    auto part = std::make_unique<contact_part>(spec, "switch", "on off");
    // After a failed spec contact_ is still 0, which is also the id of the first source ever
    // added, so driving it here would move some other wire.
    if (spec.ok()) {
        part->set_closed(initially_on);
    }
    return part;
}

// An LED (with its resistor) from the pin to ground or supply: lit while the
// pin is driven strongly to the other level.
class led_part : public sim_part {
public:
    explicit led_part(sim_part_spec &spec) : sim_part(spec.name, "led") {
        int pin = spec.take_pin("pin", true);
        to_supply_ = spec.take_choice("to", ENDS, 0) == 1;
        if (!spec.ok()) {
            return;
        }
        signal_ = sim_signal_add("part", name().c_str(), "off", "on", "parts", false, SIM_SIGNAL_VCD);
        // The signal has to exist by now, because sim_pin_watch calls changed at once if the pins
        // have already settled.
        sim_pin_watch(unsigned(pin), changed, this);
    }

private:
    static void changed(void *context, unsigned, bool level, bool driven) {
        auto *self = static_cast<led_part *>(context);
        // With to=ground the LED is lit by a strong high and dark on a strong low. A wire held
        // high only by a pull has driven false, so the LED stays dark.
        sim_signal_set(self->signal_, driven && level != self->to_supply_);
    }

    bool to_supply_ = false;
    sim_signal_t signal_ = 0;
};

std::unique_ptr<sim_part> make_led(sim_part_spec &spec) { return std::make_unique<led_part>(spec); }

// A level driven strongly from outside (another device's output, a rail).
class level_part : public sim_part {
public:
    explicit level_part(sim_part_spec &spec) : sim_part(spec.name, "level") {
        int pin = spec.take_pin("pin", true);
        level_ = spec.take_choice("value", LEVELS, 2);
        if (!spec.ok()) {
            return;
        }
        source_ = sim_pin_add_source(unsigned(pin), name().c_str());
        apply();
    }

    const char *commands() const override { return "high low float"; }
    void command(const std::string &command) override {
        // Any word other than "high" and "low" lets the wire float.
        level_ = command == "high" ? 2 : command == "low" ? 1 : 0;
        apply();
        sim_parts_state_changed();
    }
    std::string save() const override { return LEVELS[level_]; }
    void restore(const std::string &state) override {
        // A text that matches no entry leaves level_ as it was, and that level is driven again.
        for (int i = 0; LEVELS[i]; ++i) {
            if (state == LEVELS[i]) {
                level_ = i;
            }
        }
        apply();
    }

private:
    void apply() { sim_pin_drive(source_, level_ == 0 ? sim_drive::released() : sim_drive::strong(level_ == 2)); }

    int level_ = 2;
    sim_pin_source_t source_ = 0;
};

std::unique_ptr<sim_part> make_level(sim_part_spec &spec) { return std::make_unique<level_part>(spec); }

// A resistor from the pin to ground or supply.
std::unique_ptr<sim_part> make_resistor(sim_part_spec &spec) {
    // A resistor has no state of its own, so the plain base part is enough; the work is done by
    // the one fixed pull below.
    auto part = std::make_unique<sim_part>(spec.name, "resistor");
    int pin = spec.take_pin("pin", true);
    bool to_supply = spec.take_choice("to", ENDS, 0) == 1;
    unsigned ohms = spec.take_ohms("ohms", DEFAULT_OHMS);
    if (spec.ok()) {
        sim_pin_drive(sim_pin_add_source(unsigned(pin), part->name().c_str()), sim_drive::pull(to_supply, ohms));
    }
    return part;
}

}  // namespace

void sim_parts_register_basic() {
    sim_part_kind_register("button", make_button);
    sim_part_kind_register("switch", make_switch);
    sim_part_kind_register("led", make_led);
    sim_part_kind_register("level", make_level);
    sim_part_kind_register("resistor", make_resistor);
}
