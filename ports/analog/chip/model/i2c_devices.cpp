// The simulated I2C devices' behaviour (see i2c_devices.h).
#include "ports/analog/chip/model/i2c_devices.h"

#include <cmath>

#include "sim/clock.h"

// Gives the simulated devices their memory and register behaviour behind the chip_i2c_target
// calls. A bus engine calls start(), then address_matched(), then write() or read() once for each
// byte, and stop() at the end. The EEPROM gathers written bytes in a page buffer that only stop()
// copies to memory, while the sensor changes its registers at once.
chip_i2c_target::~chip_i2c_target() = default;

void chip_i2c_eeprom::start() {
    // A start before the stop abandons a page write: only a stop writes.
    state_ = state::idle;
    written_ = 0;
}

void chip_i2c_eeprom::stop() {
    if (state_ == state::data && written_) {
        // Clears the low three bits: a counter of 0x13 gives base 0x10, so bit 3 of written_
        // stands for memory_[0x13].
        uint8_t base = uint8_t(counter_ & ~(PAGE - 1));
        for (unsigned k = 0; k < PAGE; ++k) {
            if (written_ & (1u << k)) {
                memory_[base + k] = page_[k];
            }
        }
        busy_until_ns_ = sim_now_ns() + write_cycle_ns_;
    }
    state_ = state::idle;
    written_ = 0;
}

bool chip_i2c_eeprom::address_matched(bool read) {
    if (sim_now_ns() < busy_until_ns_) {
        return false;  // in its write cycle
    }
    state_ = read ? state::reading : state::word_address;
    return true;
}

bool chip_i2c_eeprom::write(uint8_t byte) {
    switch (state_) {
    case state::word_address:
        counter_ = byte;
        state_ = state::data;
        return true;
    case state::data:
        page_[counter_ % PAGE] = byte;
        written_ = uint8_t(written_ | 1u << (counter_ % PAGE));
        // Only the low three bits count on: 0x17 is followed by 0x10, so a ninth byte replaces the
        // first in the buffer.
        counter_ = uint8_t((counter_ & ~(PAGE - 1)) | ((counter_ + 1) % PAGE));
        return true;
    default:
        return false;
    }
}

uint8_t chip_i2c_eeprom::read() {
    uint8_t byte = memory_[counter_];
    counter_ = uint8_t(counter_ + 1);  // wraps round at SIZE
    return byte;
}

static_assert(chip_i2c_eeprom::SIZE == 256, "the address counter is one byte");

chip_i2c_sensor::chip_i2c_sensor(int address, double celsius) : chip_i2c_target(address) {
    registers_[REGISTERS - 1] = IDENTITY;
    set_temperature(celsius);
}

void chip_i2c_sensor::set_temperature(double celsius) {
    double hundredths = std::round(celsius * 100);
    // Clamped while still a double, because converting an out-of-range double to int16_t is
    // undefined.
    temperature_ = int16_t(hundredths < -32768 ? -32768 : hundredths > 32767 ? 32767 : hundredths);
}

bool chip_i2c_sensor::address_matched(bool read) {
    latched_ = uint16_t(temperature_);
    first_write_ = !read;
    return true;
}

bool chip_i2c_sensor::write(uint8_t byte) {
    if (first_write_) {
        pointer_ = byte % REGISTERS;
        first_write_ = false;
        return true;
    }
    if (pointer_ >= 2 && pointer_ < REGISTERS - 1) {
        registers_[pointer_] = byte;  // the temperature and the identity are read-only
    }
    // Moves on even when the byte was dropped, so a long write keeps in step with the registers.
    pointer_ = uint8_t((pointer_ + 1) % REGISTERS);
    return true;
}

uint8_t chip_i2c_sensor::read() {
    uint8_t byte = pointer_ == 0   ? uint8_t(latched_ >> 8)
                   : pointer_ == 1 ? uint8_t(latched_)
                                   : registers_[pointer_];
    pointer_ = uint8_t((pointer_ + 1) % REGISTERS);
    return byte;
}
