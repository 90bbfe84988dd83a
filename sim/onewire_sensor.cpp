// A 1-Wire temperature sensor (family code 0x28) on one pin, with the bus's
// pull-up (sim/pin_devices.h).
//
// The bus is open drain: the sensor only ever pulls the line low or lets it
// go. It follows the controller's falling edges:
//   - a low pulse of RESET_MIN or more is a reset: PRESENCE_WAIT after the
//     line comes back up the sensor answers with a presence pulse of
//     PRESENCE_LOW, and waits for a ROM command;
//   - every other falling edge starts a time slot: a bit the sensor sends is
//     a 0 when it holds the line low for SEND_LOW from that edge (a 1 leaves
//     it alone); a bit it receives is the line's level SAMPLE_AT after it.
// Its own edges are not slots. The ROM commands: READ ROM (0x33), MATCH ROM
// (0x55), SKIP ROM (0xCC), SEARCH ROM (0xF0); then the function commands
// CONVERT T (0x44: read slots answer 0 until the conversion is done, which
// takes 93.75 ms to 750 ms by the resolution), READ SCRATCHPAD (0xBE: nine
// bytes, the last their CRC) and WRITE SCRATCHPAD (0x4E: the alarm bytes and
// the configuration). The temperature register holds sixteenths of a degree
// (85 degrees until the first conversion), without the bits a lower
// resolution leaves out.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "sim/clock.h"
#include "sim/parts.h"
#include "sim/pin_devices.h"
#include "sim/pins.h"

namespace {

constexpr uint64_t US = 1000;
constexpr uint64_t RESET_MIN = 400 * US, PRESENCE_WAIT = 30 * US, PRESENCE_LOW = 120 * US;
constexpr uint64_t SEND_LOW = 30 * US, SAMPLE_AT = 30 * US;
constexpr uint8_t FAMILY = 0x28;
constexpr double MIN_CELSIUS = -55, MAX_CELSIUS = 125;

enum class state : uint8_t {
    idle,              // until a reset
    rom_command,       // receiving
    match_rom,         // receiving the 64-bit ROM code
    read_rom,          // sending it
    search_bit,        // sending a ROM bit,
    search_complement, // its complement,
    search_direction,  // receiving the direction taken
    function_command,  // receiving
    converting,        // sending "busy" (0) or "done" (1) in every read slot
    read_scratchpad,   // sending nine bytes
    write_scratchpad,  // receiving three
};

// Dallas/Maxim CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first).
uint8_t crc8(const uint8_t *data, unsigned length) {
    uint8_t crc = 0;
    for (unsigned i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? uint8_t((crc >> 1) ^ 0x8C) : uint8_t(crc >> 1);
        }
    }
    return crc;
}

class onewire_sensor : public sim_part {
public:
    explicit onewire_sensor(sim_part_spec &spec) : sim_part(spec.name, "onewire-sensor") {
        int pin = spec.take_pin("pin", true);
        std::string serial_text = spec.take_text("serial", "0x00000d7e5a17");
        double celsius = spec.take_real("temperature", MIN_CELSIUS, MAX_CELSIUS, 25);
        unsigned pullup = spec.take_ohms("pullup", 4700);
        char *end;
        unsigned long long serial = strtoull(serial_text.c_str(), &end, 16);
        if (spec.ok() && (*end != 0 || end == serial_text.c_str() || serial >> 48)) {
            spec.fail("serial= takes a number of 48 bits in hexadecimal, not '" + serial_text + "'");
        }
        if (!spec.ok()) {
            return;
        }
        rom_[0] = FAMILY;
        for (int i = 0; i < 6; ++i) {
            rom_[1 + i] = uint8_t(serial >> (8 * i));
        }
        rom_[7] = crc8(rom_, 7);
        set_temperature(celsius);
        pin_ = unsigned(pin);
        sim_pin_drive(sim_pin_add_source(pin_, "onewire-pullup"), sim_drive::pull(true, pullup));
        source_ = sim_pin_add_source(pin_, name().c_str());
        sim_pin_watch(pin_, changed, this);
    }

    const char *commands() const override { return "temperature="; }
    std::string check_command(const std::string &command) const override {
        double celsius;
        return parse(command, celsius) ? "" : name() + " (onewire-sensor) takes temperature=<degrees from -55 to 125>";
    }
    void command(const std::string &command) override {
        double celsius;
        if (parse(command, celsius)) {
            set_temperature(celsius);
            sim_parts_state_changed();
        }
    }
    std::string save() const override { return std::to_string(sixteenths_); }
    void restore(const std::string &state) override { sixteenths_ = int16_t(atoi(state.c_str())); }

private:
    static bool parse(const std::string &command, double &celsius) {
        const std::string prefix = "temperature=";
        if (command.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        const char *text = command.c_str() + prefix.size();
        char *end;
        celsius = strtod(text, &end);
        return end != text && *end == 0 && celsius >= MIN_CELSIUS && celsius <= MAX_CELSIUS;
    }

    void set_temperature(double celsius) { sixteenths_ = int16_t(std::lround(celsius * 16)); }

    unsigned resolution_bits() const { return 9 + ((scratchpad_[4] >> 5) & 3); }

    void hold_low(bool low) {
        own_edge_ = true;
        sim_pin_drive(source_, low ? sim_drive::strong(false) : sim_drive::released());
        own_edge_ = false;
    }

    static void changed(void *context, unsigned, bool level, bool) {
        auto *self = static_cast<onewire_sensor *>(context);
        if (level == self->level_) {
            return;
        }
        self->level_ = level;
        if (self->own_edge_) {
            return;
        }
        uint64_t now = sim_now_ns();
        if (!level) {
            self->fell_at_ = now;
            self->slot();
        } else if (now - self->fell_at_ >= RESET_MIN) {
            self->reset();
        }
    }

    void reset() {
        if (sample_timer_) {
            sim_timer_cancel(sample_timer_);
            sample_timer_ = 0;
        }
        now_ = state::idle;
        sim_device_timer_at(sim_now_ns() + PRESENCE_WAIT, presence_begins, this);
    }

    static void presence_begins(void *context) {
        auto *self = static_cast<onewire_sensor *>(context);
        self->hold_low(true);
        sim_device_timer_at(sim_now_ns() + PRESENCE_LOW, presence_ends, self);
    }

    static void presence_ends(void *context) {
        auto *self = static_cast<onewire_sensor *>(context);
        self->hold_low(false);
        self->receive(state::rom_command, 8);
    }

    static void release_line(void *context) { static_cast<onewire_sensor *>(context)->hold_low(false); }

    static void sample(void *context) {
        auto *self = static_cast<onewire_sensor *>(context);
        self->sample_timer_ = 0;
        bool bit = sim_pin_level(self->pin_);
        self->bits_ |= uint64_t(bit) << self->count_;
        if (++self->count_ == self->length_) {
            self->received();
        }
    }

    // A time slot begins.
    void slot() {
        switch (now_) {
        case state::idle:
            return;
        case state::rom_command:
        case state::match_rom:
        case state::search_direction:
        case state::function_command:
        case state::write_scratchpad:
            sample_timer_ = sim_device_timer_at(fell_at_ + SAMPLE_AT, sample, this);
            return;
        case state::converting:
            send_bit(sim_now_ns() >= converted_at_);
            return;
        default:
            send_bit((out_[count_ / 8] >> (count_ % 8)) & 1);
            if (++count_ == length_) {
                sent();
            }
            return;
        }
    }

    void send_bit(bool bit) {
        if (!bit) {
            hold_low(true);
            sim_device_timer_at(fell_at_ + SEND_LOW, release_line, this);
        }
    }

    void receive(state next, unsigned length) {
        now_ = next;
        bits_ = 0;
        count_ = 0;
        length_ = length;
    }

    void send(state next, const uint8_t *bytes, unsigned count) {
        receive(next, count * 8);
        for (unsigned i = 0; i < count; ++i) {
            out_[i] = bytes[i];
        }
    }

    void send_bit_of(state next, bool bit) {
        receive(next, 1);
        out_[0] = bit;
    }

    uint64_t rom_code() const {
        uint64_t code = 0;
        for (int i = 0; i < 8; ++i) {
            code |= uint64_t(rom_[i]) << (8 * i);
        }
        return code;
    }

    void search_round() {
        send_bit_of(state::search_bit, (rom_code() >> search_index_) & 1);
    }

    void received() {
        switch (now_) {
        case state::rom_command:
            switch (bits_) {
            case 0x33: send(state::read_rom, rom_, 8); break;
            case 0x55: receive(state::match_rom, 64); break;
            case 0xCC: receive(state::function_command, 8); break;
            case 0xF0:
                search_index_ = 0;
                search_round();
                break;
            default: now_ = state::idle;
            }
            break;
        case state::match_rom:
            if (bits_ == rom_code()) {
                receive(state::function_command, 8);
            } else {
                now_ = state::idle;
            }
            break;
        case state::search_direction:
            if (bits_ != ((rom_code() >> search_index_) & 1)) {
                now_ = state::idle;  // the controller went the other way
            } else if (++search_index_ == 64) {
                receive(state::function_command, 8);
            } else {
                search_round();
            }
            break;
        case state::function_command:
            function(uint8_t(bits_));
            break;
        case state::write_scratchpad:
            scratchpad_[2] = uint8_t(bits_);
            scratchpad_[3] = uint8_t(bits_ >> 8);
            scratchpad_[4] = uint8_t((bits_ >> 16) & 0x60) | 0x1F;
            now_ = state::idle;
            break;
        default:
            break;
        }
    }

    void sent() {
        switch (now_) {
        case state::read_rom:
            receive(state::function_command, 8);
            break;
        case state::search_bit:
            send_bit_of(state::search_complement, !((rom_code() >> search_index_) & 1));
            break;
        case state::search_complement:
            receive(state::search_direction, 1);
            break;
        default:
            now_ = state::idle;  // the rest of a scratchpad read is ones
            break;
        }
    }

    void function(uint8_t command) {
        switch (command) {
        case 0x44: {
            static constexpr uint64_t CONVERSION_US[] = {93750, 187500, 375000, 750000};
            converted_at_ = sim_now_ns() + CONVERSION_US[resolution_bits() - 9] * US;
            sim_device_timer_at(converted_at_, conversion_done, this);
            now_ = state::converting;
            break;
        }
        case 0xBE:
            scratchpad_[8] = crc8(scratchpad_, 8);
            send(state::read_scratchpad, scratchpad_, 9);
            break;
        case 0x4E:
            receive(state::write_scratchpad, 24);
            break;
        default:
            now_ = state::idle;
        }
    }

    static void conversion_done(void *context) {
        auto *self = static_cast<onewire_sensor *>(context);
        int16_t value = self->sixteenths_;
        int16_t mask = int16_t(~((1 << (12 - self->resolution_bits())) - 1));
        value = int16_t(value & mask);
        self->scratchpad_[0] = uint8_t(value);
        self->scratchpad_[1] = uint8_t(uint16_t(value) >> 8);
    }

    unsigned pin_ = 0;
    sim_pin_source_t source_ = 0;
    uint8_t rom_[8] = {};
    // Temperature (85 degrees at power-up), alarm high and low, configuration
    // (12 bits), three fixed bytes and the CRC.
    uint8_t scratchpad_[9] = {0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0};
    int16_t sixteenths_ = 0;
    bool level_ = true;
    bool own_edge_ = false;
    uint64_t fell_at_ = 0;
    uint64_t converted_at_ = 0;
    uint32_t sample_timer_ = 0;
    state now_ = state::idle;
    uint64_t bits_ = 0;  // what is being received
    uint8_t out_[9] = {};  // what is being sent
    unsigned count_ = 0, length_ = 0;
    unsigned search_index_ = 0;
};

}  // namespace

std::unique_ptr<sim_part> sim_make_onewire_sensor(sim_part_spec &spec) {
    return std::make_unique<onewire_sensor>(spec);
}
