// The state machine follows the two wires through their watchers, so it acts
// at the moment of each edge, on the firmware thread: a level change of SCL
// or SDA that a watcher reports is an edge (reports of the same level are
// not). Everything it drives, it drives while SCL is low, so its own edges
// never look like a start or a stop. A stretched clock is let go by a device
// timer (sim/clock.h), which runs in the middle of the controller's polling.
#include "ports/analog/chip/model/i2c_wires.h"

#include <memory>
#include <vector>

#include "sim/clock.h"
#include "sim/pins.h"
#include "sim/trace.h"

namespace {

// Decodes the levels of two simulated pins into calls on I2C targets and drives their answers back
// onto the wires. The pin watchers feed changed(), which tells SCL edges from starts and stops; a
// rising SCL samples SDA, and a falling SCL moves the phase on, calls the target and sets SDA for
// the next clock. The targets on a pair share one phase, bit count and shift register, and
// current_ picks out the one addressed. chip_i2c_wires_on() has to come first, since attaching and
// refreshing take the bus object it returns.
constexpr unsigned TRACE_BYTES = 24;

enum class phase : uint8_t {
    idle,         // until a start
    address,      // receiving the address byte
    address_ack,  // acknowledging it
    receive,      // receiving a data byte
    receive_ack,  // answering it
    send,         // sending a data byte
    send_ack,     // the controller answers it
    ignore,       // not addressed, or done: until a start or a stop
};

struct attached {
    chip_i2c_target *target;
    uint64_t stretch_ns;
};

// Uses the low four bits alone, so callers may pass a whole byte for its second digit.
char hex_digit(unsigned value) { return "0123456789abcdef"[value & 15]; }

}  // namespace

class chip_i2c_wires {
public:
    chip_i2c_wires(unsigned scl, unsigned sda, uint32_t pullup_ohms) : scl_pin_(scl), sda_pin_(sda) {
        name_ = std::string(sim_pin_name(scl)) + "/" + sim_pin_name(sda);
        scl_source_ = sim_pin_add_source(scl, "i2c-device");
        sda_source_ = sim_pin_add_source(sda, "i2c-device");
        if (pullup_ohms) {
            // The pull-ups have sources of their own, so releasing the device's source leaves them
            // still pulling the line high.
            sim_pin_drive(sim_pin_add_source(scl, "i2c-pullup"), sim_drive::pull(true, pullup_ohms));
            sim_pin_drive(sim_pin_add_source(sda, "i2c-pullup"), sim_drive::pull(true, pullup_ohms));
        }
        // Watching begins after the pull-ups are on, so the lines rising to their resting level
        // are not taken for edges.
        sim_pin_watch(scl, changed, this);
        sim_pin_watch(sda, changed, this);
    }

    unsigned scl_pin() const { return scl_pin_; }
    unsigned sda_pin() const { return sda_pin_; }

    chip_i2c_target *attach(chip_i2c_target *target, uint64_t stretch_ns) {
        for (const attached &a : targets_) {
            // Negative addresses never clash, so several devices that only hold the bus can share
            // it.
            if (a.target->address() >= 0 && a.target->address() == target->address()) {
                return a.target;
            }
        }
        targets_.push_back({target, stretch_ns});
        // The new target may be holding the clock already.
        refresh();
        return nullptr;
    }

    // Asks the targets again whether they hold SCL; a change in holds_clock() reaches the wire
    // only when drive_scl() runs.
    void refresh() { drive_scl(); }

private:
    static void changed(void *context, unsigned pin, bool level, bool) {
        auto *self = static_cast<chip_i2c_wires *>(context);
        if (pin == self->scl_pin_) {
            if (level != self->scl_) {
                self->scl_ = level;
                level ? self->scl_rose() : self->scl_fell();
            }
        } else if (level != self->sda_) {
            self->sda_ = level;
            // SDA moving while SCL is low is ordinary data: the level is only remembered, for
            // scl_rose() to sample.
            if (self->scl_) {
                level ? self->stop() : self->start();
            }
        }
    }

    static void stretch_over(void *context) {
        auto *self = static_cast<chip_i2c_wires *>(context);
        // Ends the timed stretch only. drive_scl() then decides anew, so SCL stays low if a target
        // still holds it.
        self->stretching_ = false;
        self->drive_scl();
    }

    void drive_scl() {
        bool held = stretching_;
        for (const attached &a : targets_) {
            held |= a.target->holds_clock();
        }
        sim_pin_drive(scl_source_, held ? sim_drive::strong(false) : sim_drive::released());
    }

    // Open drain: a high is sent by letting go, which leaves the controller free to pull the line
    // low.
    void drive_sda(bool high) { sim_pin_drive(sda_source_, high ? sim_drive::released() : sim_drive::strong(false)); }

    // After an acknowledge: the addressed target may hold SCL a while.
    void stretch() {
        if (current_ && current_->stretch_ns) {
            stretching_ = true;
            drive_scl();
            sim_device_timer_at(sim_now_ns() + current_->stretch_ns, stretch_over, this);
        }
    }

    // Also serves a repeated start: the address phase before it is traced first, then the
    // addressed target is forgotten, so a new address byte must follow before any data moves.
    void start() {
        end_line();
        for (const attached &a : targets_) {
            a.target->start();
        }
        current_ = nullptr;
        now_ = phase::address;
        bits_ = 0;
        shift_ = 0;
    }

    void stop() {
        end_line();
        for (const attached &a : targets_) {
            a.target->stop();
        }
        current_ = nullptr;
        now_ = phase::idle;
        drive_sda(true);
    }

    void scl_rose() {
        switch (now_) {
        case phase::address:
        case phase::receive:
            // The most significant bit comes first, so each new bit enters at the bottom.
            shift_ = uint8_t(shift_ << 1 | (sda_ ? 1 : 0));
            ++bits_;
            break;
        case phase::send_ack:
            acknowledged_ = !sda_;
            break;
        default:
            break;
        }
    }

    void scl_fell() {
        switch (now_) {
        case phase::address:
            // SCL also falls once right after the start, with no bits sampled yet; the byte is
            // complete only at the fall after the eighth rise.
            if (bits_ == 8) {
                // The low bit is the direction: 0xA1 is address 0x50 with a read.
                addressed(shift_ >> 1, shift_ & 1);
            }
            break;
        case phase::receive:
            if (bits_ == 8) {
                // The target's answer goes onto SDA at this fall, ready for the controller to
                // sample in the ninth clock.
                acknowledged_ = current_->target->write(shift_);
                append_byte(shift_);
                if (!acknowledged_) {
                    line_ += " nack";
                }
                drive_sda(!acknowledged_);
                now_ = phase::receive_ack;
            }
            break;
        case phase::address_ack:
        case phase::receive_ack:
            // This fall ends the ninth clock. SDA is released before send_next() runs, as
            // releasing it afterwards would wipe out a first bit of 0.
            drive_sda(true);
            if (!acknowledged_) {
                now_ = phase::ignore;
            } else if (reading_) {
                send_next();
            } else {
                now_ = phase::receive;
                bits_ = 0;
                shift_ = 0;
            }
            if (acknowledged_) {
                stretch();
            }
            break;
        case phase::send:
            // send_next() has already put out bit 7, so counting first picks the following one:
            // for 0xA5, bits_ becomes 1 and bit 6, a 0, pulls SDA low.
            if (++bits_ < 8) {
                drive_sda((shift_ >> (7 - bits_)) & 1);
            } else {
                // All eight bits are out, so SDA is let go for the controller to answer on.
                drive_sda(true);
                now_ = phase::send_ack;
            }
            break;
        case phase::send_ack:
            // The next byte is fetched only once the controller has acknowledged this one, so a
            // target's read() is not called for a byte nobody asked for.
            if (acknowledged_) {
                send_next();
                stretch();
            } else {
                now_ = phase::ignore;
            }
            break;
        default:
            break;
        }
    }

    void addressed(unsigned address, bool read) {
        current_ = nullptr;
        for (attached &a : targets_) {
            if (a.target->address() == int(address)) {
                current_ = &a;
            }
        }
        reading_ = read;
        // With no target at this address the answer is a refusal: SDA stays released, and the
        // phase becomes ignore after the ninth clock.
        acknowledged_ = current_ && current_->target->address_matched(read);
        begin_line(address, read);
        if (!acknowledged_) {
            line_ += " nack";
        }
        drive_sda(!acknowledged_);
        now_ = phase::address_ack;
    }

    // Puts the first bit of the target's next byte on SDA.
    void send_next() {
        // Called while SCL is low, so the first bit can go out at once; scl_fell() sends the other
        // seven.
        shift_ = current_->target->read();
        append_byte(shift_);
        bits_ = 0;
        drive_sda(shift_ & 0x80);
        now_ = phase::send;
    }

    void begin_line(unsigned address, bool read) {
        line_ = name_ + " 0x" + hex_digit(address >> 4) + hex_digit(address) + (read ? " r" : " w");
        line_bytes_ = 0;
    }

    void append_byte(uint8_t byte) {
        // The count goes on past the limit, so that end_line() can give the total: of 30 bytes, 24
        // are shown, followed by "(30 bytes)".
        if (++line_bytes_ <= TRACE_BYTES) {
            line_ += ' ';
            line_ += hex_digit(byte >> 4);
            line_ += hex_digit(byte);
        }
    }

    void end_line() {
        // Empty when no address byte was completed since the last line, such as at a stop straight
        // after a start.
        if (line_.empty()) {
            return;
        }
        if (line_bytes_ > TRACE_BYTES) {
            line_ += " ... (" + std::to_string(line_bytes_) + " bytes)";
        }
        sim_trace("i2c", line_.c_str());
        line_.clear();
    }

    unsigned scl_pin_, sda_pin_;
    std::string name_;
    sim_pin_source_t scl_source_ = 0, sda_source_ = 0;
    std::vector<attached> targets_;
    bool scl_ = true, sda_ = true;  // the levels last seen
    phase now_ = phase::idle;
    attached *current_ = nullptr;
    bool reading_ = false;
    bool acknowledged_ = false;
    bool stretching_ = false;
    unsigned bits_ = 0;
    uint8_t shift_ = 0;
    std::string line_;
    unsigned line_bytes_ = 0;
};

namespace {
// Held by pointer because the watchers and the stretch timer keep each bus's address, which must
// not move when the vector grows.
std::vector<std::unique_ptr<chip_i2c_wires>> buses;
}

chip_i2c_wires *chip_i2c_wires_on(unsigned scl, unsigned sda, uint32_t pullup_ohms, std::string &problem) {
    if (scl == sda) {
        problem = "scl= and sda= must be two pins";
        return nullptr;
    }
    for (const auto &bus : buses) {
        // An existing pair is returned as it is, and pullup_ohms has no effect then. The same two
        // pins with SCL and SDA swapped are refused below.
        if (bus->scl_pin() == scl && bus->sda_pin() == sda) {
            return bus.get();
        }
        for (unsigned pin : {scl, sda}) {
            if (pin == bus->scl_pin() || pin == bus->sda_pin()) {
                problem = std::string(sim_pin_name(pin)) + " is on the I2C wires " + sim_pin_name(bus->scl_pin()) +
                          "/" + sim_pin_name(bus->sda_pin()) + " already";
                return nullptr;
            }
        }
    }
    buses.push_back(std::make_unique<chip_i2c_wires>(scl, sda, pullup_ohms));
    return buses.back().get();
}

chip_i2c_target *chip_i2c_wires_attach(chip_i2c_wires *wires, chip_i2c_target *target, uint64_t stretch_ns) {
    return wires->attach(target, stretch_ns);
}

void chip_i2c_wires_refresh(chip_i2c_wires *wires) { wires->refresh(); }
