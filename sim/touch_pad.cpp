// A touch pad: a bare pad on a pin with a high-value resistor to ground (or
// supply), whose capacitance a finger raises (sim/pin_devices.h).
//
// The pad is a capacitor. While something drives the pin strongly, it
// charges to that level at once. Let go, it holds the level (as a source
// that pulls through 1 ohm, which any driver beats) until the resistor has
// discharged it past the input threshold, half the supply: R * C * ln 2
// later, by a device timer. Then only the resistor pulls the pin. Charged to
// the resistor's own side, it has nothing to hold.
#include <cmath>
#include <memory>

#include "sim/clock.h"
#include "sim/parts.h"
#include "sim/pin_devices.h"
#include "sim/pins.h"
#include "sim/signals.h"

namespace {

const char *const ENDS[] = {"ground", "supply", nullptr};
constexpr uint32_t CHARGE_OHMS = 1;

class touch_pad : public sim_part {
public:
    explicit touch_pad(sim_part_spec &spec) : sim_part(spec.name, "touch-pad") {
        int pin = spec.take_pin("pin", true);
        to_supply_ = spec.take_choice("to", ENDS, 0) == 1;
        ohms_ = spec.take_ohms("ohms", 1000000);
        pad_pf_ = spec.take_real("pad-pf", 0.1, 1e6, 10);
        finger_pf_ = spec.take_real("finger-pf", 0, 1e6, 10);
        if (!spec.ok()) {
            return;
        }
        pin_ = unsigned(pin);
        sim_pin_drive(sim_pin_add_source(pin_, name().c_str()), sim_drive::pull(to_supply_, ohms_));
        charge_ = sim_pin_add_source(pin_, name().c_str());
        touched_signal_ = sim_signal_add("part", name().c_str(), "released", "touched", "parts", false,
                                         SIM_SIGNAL_VCD);
        sim_pin_watch(pin_, changed, this);
    }

    const char *commands() const override { return "touch release"; }
    const char *toggle_command() const override { return touched_ ? "release" : "touch"; }
    void command(const std::string &command) override {
        set_touched(command == "touch");
        sim_parts_state_changed();
    }
    std::string save() const override { return touched_ ? "touched" : ""; }
    void restore(const std::string &state) override { set_touched(state == "touched"); }

private:
    void set_touched(bool touched) {
        touched_ = touched;
        sim_signal_set(touched_signal_, touched);
    }

    uint64_t hold_ns() const {
        double farads = (pad_pf_ + (touched_ ? finger_pf_ : 0)) * 1e-12;
        return uint64_t(double(ohms_) * farads * std::log(2.0) * 1e9 + 0.5);
    }

    static void changed(void *context, unsigned, bool level, bool driven) {
        auto *self = static_cast<touch_pad *>(context);
        bool let_go = self->driven_ && !driven;
        self->driven_ = driven;
        if (driven) {
            if (self->discharge_) {
                sim_timer_cancel(self->discharge_);
                self->discharge_ = 0;
            }
            self->charged_high_ = level;
            sim_pin_drive(self->charge_, sim_drive::pull(level, CHARGE_OHMS));
        } else if (let_go) {
            if (self->charged_high_ == self->to_supply_) {
                sim_pin_drive(self->charge_, sim_drive::released());
            } else {
                self->discharge_ = sim_device_timer_at(sim_now_ns() + self->hold_ns(), discharged, self);
            }
        }
    }

    static void discharged(void *context) {
        auto *self = static_cast<touch_pad *>(context);
        self->discharge_ = 0;
        sim_pin_drive(self->charge_, sim_drive::released());
    }

    unsigned pin_ = 0;
    bool to_supply_ = false;
    uint32_t ohms_ = 0;
    double pad_pf_ = 0, finger_pf_ = 0;
    sim_pin_source_t charge_ = 0;
    sim_signal_t touched_signal_ = 0;
    bool touched_ = false;
    bool driven_ = false;
    bool charged_high_ = false;
    uint32_t discharge_ = 0;
};

}  // namespace

std::unique_ptr<sim_part> sim_make_touch_pad(sim_part_spec &spec) { return std::make_unique<touch_pad>(spec); }
