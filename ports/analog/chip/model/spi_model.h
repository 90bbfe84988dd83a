// The devices on the SPI buses, as the controllers of model/spi.cpp drive
// them: each a chip_spi_target attached to one of the five buses (the bus of
// controller n).
//
// A target takes part in a transfer while it is selected: by a chip-select
// pin of its own (low selects it; the program drives it, a DigitalInOut as
// on a real board), by the controller's own target select SS0 (asserted for
// each transfer), or always (a wire from MOSI to MISO). While selected it
// exchanges one character per clocking: it hears what the controller sent
// and answers what it puts on MISO; MISO is the AND of what the selected
// targets answer, all ones when none is selected.
#pragma once

#include <cstdint>

constexpr unsigned CHIP_SPI_BUSES = 5;

class chip_spi_target {
public:
    virtual ~chip_spi_target();  // in the devices' library
    virtual void select() {}
    virtual void deselect() {}
    // One character of `bits` bits in SPI mode `mode` (0-3); returns the
    // character it sends back.
    virtual uint16_t exchange(uint16_t out, unsigned bits, unsigned mode) = 0;
};

// How a target is selected: by a pin (a pin number, sim/pins.h), or:
constexpr int CHIP_SPI_SELECT_SS0 = -1;
constexpr int CHIP_SPI_SELECT_ALWAYS = -2;
void chip_spi_attach(unsigned bus, chip_spi_target *target, int select);
