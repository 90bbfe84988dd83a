// What the simulated I2C devices do, byte by byte (i2c_model.h): the one
// place of each device's behaviour, whichever bus engine drives it.
//
//   chip_i2c_eeprom   a 24C02-style EEPROM: 256 bytes in pages of 8. A write
//                     gives the word address, then data, which fills the
//                     page of that address (wrapping round within the page)
//                     and is written at the stop; the write cycle then takes
//                     its time, during which the EEPROM answers no address.
//                     A read goes on from the address counter (the byte after
//                     the last one read or written), wrapping round at the
//                     end of the memory.
//   chip_i2c_sensor   a temperature sensor with a register file of 16 bytes
//                     and a register pointer (the first byte of a write):
//                     0x00-0x01 the temperature in hundredths of a degree
//                     Celsius, signed, most significant byte first (taken
//                     when a read begins, so both bytes agree), 0x02-0x0E
//                     bytes to read and write (configuration, no effect),
//                     0x0F an identity byte, 0xA5; reads and writes go on
//                     through the following registers, wrapping round.
//   chip_i2c_refuser  a device that acknowledges nothing, or only its
//                     address.
//   chip_i2c_clock_holder  holds SCL low while it is told to (a stuck bus).
#pragma once

#include <cstdint>

#include "ports/analog/chip/model/i2c_model.h"

class chip_i2c_eeprom : public chip_i2c_target {
public:
    static constexpr unsigned SIZE = 256;
    static constexpr unsigned PAGE = 8;

    // `memory` holds SIZE bytes and stays the caller's.
    chip_i2c_eeprom(int address, uint8_t *memory, uint64_t write_cycle_ns)
        : chip_i2c_target(address), memory_(memory), write_cycle_ns_(write_cycle_ns) {}
    void set_memory(uint8_t *memory) { memory_ = memory; }

    void start() override;
    void stop() override;
    bool address_matched(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;

private:
    enum class state : uint8_t { idle, word_address, data, reading };
    uint8_t *memory_;
    uint64_t write_cycle_ns_;
    uint64_t busy_until_ns_ = 0;
    state state_ = state::idle;
    uint8_t counter_ = 0;  // the address counter
    uint8_t page_[PAGE];
    uint8_t written_ = 0;  // bit n: page_[n] holds a byte to write
};

class chip_i2c_sensor : public chip_i2c_target {
public:
    static constexpr unsigned REGISTERS = 16;
    static constexpr uint8_t IDENTITY = 0xA5;

    chip_i2c_sensor(int address, double celsius);
    // Clamped to what the register holds (-327.68 to 327.67).
    void set_temperature(double celsius);
    int16_t temperature_hundredths() const { return temperature_; }

    void start() override { first_write_ = false; }
    bool address_matched(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;

private:
    int16_t temperature_ = 0;
    uint16_t latched_ = 0;
    uint8_t registers_[REGISTERS] = {};
    uint8_t pointer_ = 0;
    bool first_write_ = false;
};

class chip_i2c_refuser : public chip_i2c_target {
public:
    chip_i2c_refuser(int address, bool acknowledges_address)
        : chip_i2c_target(address), acknowledges_address_(acknowledges_address) {}
    bool address_matched(bool) override { return acknowledges_address_; }
    bool write(uint8_t) override { return false; }
    uint8_t read() override { return 0xFF; }

private:
    bool acknowledges_address_;
};

class chip_i2c_clock_holder : public chip_i2c_target {
public:
    explicit chip_i2c_clock_holder(bool holding) : chip_i2c_target(-1), holding_(holding) {}
    void set_holding(bool holding) { holding_ = holding; }
    bool holds_clock() const override { return holding_; }
    bool address_matched(bool) override { return false; }
    bool write(uint8_t) override { return false; }
    uint8_t read() override { return 0xFF; }

private:
    bool holding_;
};
