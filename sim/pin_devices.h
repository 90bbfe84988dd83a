// Devices that a program drives pin by pin (bit-banged buses, 1-Wire, touch
// pads): part kinds that sit on the pins' wires and act at the simulated
// times of the edges they see (sim/pins.h, sim/clock.h's device timers).
//
//   touch-pad NAME pin=P [to=ground|supply] [ohms=1M] [pad-pf=10] [finger-pf=10]
//            a bare pad with its resistor (to=ground: a pull-down); it holds
//            a charge for ohms x capacitance x ln 2 after the pin lets go, the
//            finger's capacitance added while touched; commands touch,
//            release; recorded as "part NAME touched|released"
//   onewire-sensor NAME pin=P [serial=0x...] [temperature=25] [pullup=4.7k]
//            a 1-Wire temperature sensor (family 0x28) with the bus's
//            pull-up; command temperature=<degrees Celsius>
//   spi-echo NAME sck=P mosi=P miso=P [cs=P] [mode=0-3]
//            an SPI device in one mode that answers each byte with the one
//            it received before it, and checks that MOSI is steady at each of
//            its sampling edges; trace lines "spi NAME in 41 out 00"
#pragma once

#include <memory>

#include "sim/parts.h"

void sim_pin_devices_register();

std::unique_ptr<sim_part> sim_make_touch_pad(sim_part_spec &spec);
std::unique_ptr<sim_part> sim_make_onewire_sensor(sim_part_spec &spec);
std::unique_ptr<sim_part> sim_make_spi_echo(sim_part_spec &spec);
