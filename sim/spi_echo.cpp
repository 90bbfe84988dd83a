// An SPI device in one mode (sim/pin_devices.h): it answers each byte with
// the byte it received before it (the first of a selection with `first`),
// most significant bit first, and checks the controller's timing against
// its mode.
//
// The mode's polarity is the clock's idle level; its phase says which edge
// samples MOSI: phase 0 the leading edge (idle to active), with each bit put
// on MISO at the trailing edge before it (the first at selection), phase 1
// the trailing edge, with MISO changing at the leading one. MOSI must be
// steady at a sampling edge: a change at the very instant of the edge,
// before or after it, is what a controller in another mode produces, and
// marks the byte "mosi-moved-at-edge". A selection (CS falling) with the
// clock away from its idle level marks it "clock-not-idle". Each byte is a
// trace line "spi NAME in 41 out a5" with its marks; bits left over when CS
// rises are "spi NAME stray N bits".
//
// Without a CS pin the device is always selected. MISO is driven while
// selected and let go otherwise.
#include <cstdio>
#include <memory>
#include <string>

#include "sim/clock.h"
#include "sim/parts.h"
#include "sim/pin_devices.h"
#include "sim/pins.h"
#include "sim/trace.h"

namespace {

constexpr uint64_t NEVER = UINT64_MAX;

class spi_echo : public sim_part {
public:
    explicit spi_echo(sim_part_spec &spec) : sim_part(spec.name, "spi-echo") {
        int sck = spec.take_pin("sck", true);
        int mosi = spec.take_pin("mosi", true);
        int miso = spec.take_pin("miso", true);
        int cs = spec.take_pin("cs", false);
        long mode = spec.take_int("mode", 0, 3, 0);
        first_ = uint8_t(spec.take_int("first", 0, 255, 0xA5));
        if (!spec.ok()) {
            return;
        }
        polarity_ = mode & 2;
        phase_ = mode & 1;
        miso_source_ = sim_pin_add_source(unsigned(miso), name().c_str());
        sim_pin_watch(unsigned(sck), clock_changed, this);
        sim_pin_watch(unsigned(mosi), mosi_changed, this);
        if (cs >= 0) {
            sim_pin_watch(unsigned(cs), cs_changed, this);
        } else {
            select();
        }
    }

private:
    static void cs_changed(void *context, unsigned, bool level, bool) {
        auto *self = static_cast<spi_echo *>(context);
        if (level == self->cs_level_) {
            return;
        }
        self->cs_level_ = level;
        level ? self->deselect() : self->select();
    }

    static void mosi_changed(void *context, unsigned, bool level, bool) {
        auto *self = static_cast<spi_echo *>(context);
        if (level == self->mosi_level_) {
            return;
        }
        self->mosi_level_ = level;
        uint64_t now = sim_now_ns();
        self->mosi_changed_at_ = now;
        if (self->selected_ && now == self->sampled_at_) {
            self->mark(MOVED);  // right after the edge that sampled it
        }
    }

    static void clock_changed(void *context, unsigned, bool level, bool) {
        auto *self = static_cast<spi_echo *>(context);
        if (level == self->clock_level_) {
            return;
        }
        self->clock_level_ = level;
        if (!self->selected_) {
            return;
        }
        bool leading = level != self->polarity_;
        if (leading != self->phase_) {
            self->sample_edge();
        } else {
            self->shift_edge();
        }
    }

    static void write_line(void *context) {
        auto *self = static_cast<spi_echo *>(context);
        self->line_timer_ = 0;
        self->flush_line();
    }

    enum : uint8_t { MOVED = 1, NOT_IDLE = 2 };

    void select() {
        selected_ = true;
        rx_bits_ = 0;
        out_ = first_;
        out_bit_ = 0;
        flags_ = clock_level_ != polarity_ ? NOT_IDLE : 0;
        if (!phase_) {
            present();  // the first bit, before the first leading edge
        } else {
            sim_pin_drive(miso_source_, sim_drive::strong(false));
        }
    }

    void deselect() {
        flush_line();
        if (rx_bits_) {
            sim_trace("spi", (name() + " stray " + std::to_string(rx_bits_) + " bits").c_str());
        }
        selected_ = false;
        sim_pin_drive(miso_source_, sim_drive::released());
    }

    void present() {
        if (out_bit_ == 8) {
            out_ = next_;
            out_bit_ = 0;
        }
        sim_pin_drive(miso_source_, sim_drive::strong((out_ >> (7 - out_bit_)) & 1));
        ++out_bit_;
    }

    void sample_edge() {
        uint64_t now = sim_now_ns();
        if (mosi_changed_at_ == now) {
            mark(MOVED);  // not yet settled
        }
        sampled_at_ = now;
        rx_ = uint8_t(rx_ << 1 | (mosi_level_ ? 1 : 0));
        if (++rx_bits_ == 8) {
            flush_line();
            line_ = name() + " in " + hex(rx_) + " out " + hex(out_);
            line_flags_ = flags_;
            flags_ = 0;
            next_ = rx_;
            rx_bits_ = 0;
            // Written a moment later, so that a change of MOSI right after
            // this edge is in it.
            line_timer_ = sim_device_timer_at(now + 1, write_line, this);
        }
    }

    void shift_edge() { present(); }

    void mark(uint8_t flag) {
        if (!line_.empty() && sampled_at_ == sim_now_ns() && rx_bits_ == 0) {
            line_flags_ |= flag;  // the byte that just ended
        } else {
            flags_ |= flag;
        }
    }

    void flush_line() {
        if (line_.empty()) {
            return;
        }
        if (line_timer_) {
            sim_timer_cancel(line_timer_);
            line_timer_ = 0;
        }
        if (line_flags_ & MOVED) {
            line_ += " mosi-moved-at-edge";
        }
        if (line_flags_ & NOT_IDLE) {
            line_ += " clock-not-idle";
        }
        sim_trace("spi", line_.c_str());
        line_.clear();
    }

    static std::string hex(uint8_t byte) {
        char text[3];
        snprintf(text, sizeof text, "%02x", byte);
        return text;
    }

    bool polarity_ = false, phase_ = false;
    sim_pin_source_t miso_source_ = 0;
    uint8_t first_ = 0xA5;
    bool selected_ = false;
    bool clock_level_ = false, mosi_level_ = false, cs_level_ = true;
    uint64_t mosi_changed_at_ = NEVER, sampled_at_ = NEVER;
    uint8_t rx_ = 0, rx_bits_ = 0;
    uint8_t out_ = 0, out_bit_ = 0, next_ = 0;
    uint8_t flags_ = 0, line_flags_ = 0;
    std::string line_;
    uint32_t line_timer_ = 0;
};

}  // namespace

std::unique_ptr<sim_part> sim_make_spi_echo(sim_part_spec &spec) { return std::make_unique<spi_echo>(spec); }
