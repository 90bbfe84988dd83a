// The devices on the I2C buses, as the controllers of model/i2c.cpp drive
// them: each a chip_i2c_target attached to one of the three buses (the bus of
// controller n, whichever of its pin pairs it uses).
//
// A target sees a transfer one byte at a time, as it would on the wires: the
// start and stop conditions (which every target on the bus hears), the
// address byte (only the target with that address is asked), then the bytes
// written to it or read from it. The same targets serve a bus driven pin by
// pin: whatever decodes the wires calls the same functions in the same order.
#pragma once

#include <cstdint>

constexpr unsigned CHIP_I2C_BUSES = 3;

class chip_i2c_target {
public:
    // `address` 0-127, or -1 for a device that answers no address (one that
    // only holds the bus).
    explicit chip_i2c_target(int address) : address_(address) {}
    virtual ~chip_i2c_target();  // in the devices' library
    int address() const { return address_; }

    // A start or repeated start: whatever was open ends without effect.
    virtual void start() {}
    // A stop: ends what was open (an EEPROM starts its write cycle here).
    virtual void stop() {}
    // The address byte after a start names this target: its acknowledge.
    virtual bool address_matched(bool read) = 0;
    // A byte the controller sends: its acknowledge.
    virtual bool write(uint8_t byte) = 0;
    // The next byte it sends to the controller.
    virtual uint8_t read() = 0;
    // True while it holds SCL low (a stuck bus).
    virtual bool holds_clock() const { return false; }

private:
    int address_;
};

// Attaches `target` to `bus`; when another target answers the same address
// there, nothing is attached and that one is returned (else null).
chip_i2c_target *chip_i2c_attach(unsigned bus, chip_i2c_target *target);
