// What the simulated SPI devices do, character by character (spi_model.h):
// the one place of each device's behaviour.
//
//   chip_spi_loopback  a wire from MOSI to MISO: every character comes back.
//   chip_spi_nor_flash a serial NOR flash of 64 KiB to 16 MiB, in SPI mode 0
//                      or 3 with 8-bit characters (anything else it does not
//                      understand, and it leaves MISO high). Each command is
//                      one selection: its first byte, then a 24-bit address
//                      for those that take one:
//                        0x9F read the identity: EF 40 and log2(size)
//                        0x05 read the status (bit 0 busy, bit 1 write enabled)
//                        0x06 / 0x04 enable / disable writing
//                        0x03 read (0x0B: after one dummy byte), on through
//                             the whole memory, wrapping round at its end
//                        0x02 program up to 256 bytes of one page (wrapping
//                             round within it): bits can only go from 1 to 0
//                        0x20 / 0xD8 erase a 4 KiB sector / 64 KiB block to
//                             0xFF; 0xC7 (or 0x60) the whole chip
//                      Programming and erasing start when the selection ends,
//                      need writing enabled (which they then disable) and
//                      keep the chip busy for their time (0.7 ms a page, 45
//                      ms a sector, 150 ms a block, 2 s the chip); while busy
//                      it only answers the status command.
#pragma once

#include <cstdint>

#include "ports/analog/chip/model/spi_model.h"

class chip_spi_loopback : public chip_spi_target {
public:
    uint16_t exchange(uint16_t out, unsigned, unsigned) override { return out; }
};

class chip_spi_nor_flash : public chip_spi_target {
public:
    static constexpr uint32_t PAGE = 256;

    // `memory` holds `size` bytes (a power of two) and stays the caller's.
    chip_spi_nor_flash(uint8_t *memory, uint32_t size) : memory_(memory), size_(size) {}
    void set_memory(uint8_t *memory) { memory_ = memory; }
    uint8_t identity(unsigned index) const;

    void select() override;
    void deselect() override;
    uint16_t exchange(uint16_t out, unsigned bits, unsigned mode) override;

private:
    bool busy() const;
    void finish_command();

    uint8_t *memory_;
    uint32_t size_;
    uint64_t busy_until_ns_ = 0;
    bool write_enabled_ = false;
    uint32_t count_ = 0;  // bytes of this selection so far
    uint8_t command_ = 0;
    uint32_t address_ = 0;
    bool garbled_ = false;
    uint8_t page_[PAGE];
    uint32_t page_bytes_ = 0;
};
