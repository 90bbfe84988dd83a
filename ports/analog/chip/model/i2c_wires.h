// I2C targets on two pins: an open-drain state machine that follows SCL and
// SDA edge by edge, for a controller that drives the wires itself (a
// bit-banged bus), and calls the same target functions in the same order as
// the chip's controllers do (i2c_model.h). So one device behaves the same
// whichever way it is reached.
//
// The wires carry the bus's pull-ups (a breakout board's resistors). The
// state machine decodes start (SDA falls while SCL is high), stop (SDA rises
// while SCL is high), the address byte and the data bytes sampled on SCL's
// rising edges, and drives SDA low after SCL falls: to acknowledge, and for
// the 0 bits of the bytes it sends. A target may stretch the clock: after the
// acknowledge of each byte addressed to it, SCL is held low for its
// stretch time. A target that holds_clock() holds SCL low all the while.
//
// Each address phase is one trace line when it ends, as the controllers
// write it: "i2c P1_0/P1_1 0x50 w 00 41" (the SCL and SDA pins), with
// " nack" where a byte or the address was not acknowledged.
#pragma once

#include <cstdint>
#include <string>

#include "ports/analog/chip/model/i2c_model.h"

class chip_i2c_wires;

// The bus on `scl` and `sda` (made with `pullup_ohms` pull-ups the first
// time, 0 for none); null, with the reason in `problem`, when either pin
// already belongs to another pair.
chip_i2c_wires *chip_i2c_wires_on(unsigned scl, unsigned sda, uint32_t pullup_ohms, std::string &problem);
// Attaches `target`, which stretches SCL by `stretch_ns` after each of its
// acknowledges; when another target answers the same address there, nothing
// is attached and that one is returned (else null).
chip_i2c_target *chip_i2c_wires_attach(chip_i2c_wires *wires, chip_i2c_target *target, uint64_t stretch_ns);
// A target's holds_clock() may have changed.
void chip_i2c_wires_refresh(chip_i2c_wires *wires);
