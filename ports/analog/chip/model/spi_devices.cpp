// The simulated SPI devices' behaviour (see spi_devices.h).
#include "ports/analog/chip/model/spi_devices.h"

#include <bit>
#include <cstring>

#include "sim/clock.h"

// Models a serial NOR flash as a state machine that runs over one selection. Selecting clears the
// per-selection state, each exchanged byte is then read as command, address or data by its
// position, and deselecting carries out a collected program or erase. The write-enable latch and
// the busy deadline outlive a selection, so they link one command to the next. Busy is a
// comparison with the simulated clock, so no timer is needed.
chip_spi_target::~chip_spi_target() = default;

namespace {

constexpr uint8_t READ_ID = 0x9F, READ_STATUS = 0x05, WRITE_ENABLE = 0x06, WRITE_DISABLE = 0x04;
constexpr uint8_t READ = 0x03, FAST_READ = 0x0B, PROGRAM = 0x02;
constexpr uint8_t ERASE_SECTOR = 0x20, ERASE_BLOCK = 0xD8, ERASE_CHIP = 0xC7, ERASE_CHIP_TOO = 0x60;
constexpr uint64_t US = 1000, MS = 1000 * US;
constexpr uint64_t PROGRAM_NS = 700 * US, SECTOR_NS = 45 * MS, BLOCK_NS = 150 * MS, CHIP_NS = 2000 * MS;

bool takes_address(uint8_t command) {
    return command == READ || command == FAST_READ || command == PROGRAM || command == ERASE_SECTOR ||
           command == ERASE_BLOCK;
}

}  // namespace

uint8_t chip_spi_nor_flash::identity(unsigned index) const {
    // The third byte relies on a power-of-two size: 1 MiB is 2^20, so it reads 20 (0x14).
    const uint8_t id[3] = {0xEF, 0x40, uint8_t(std::countr_zero(size_))};
    return index < 3 ? id[index] : 0xFF;
}

bool chip_spi_nor_flash::busy() const { return sim_now_ns() < busy_until_ns_; }

void chip_spi_nor_flash::select() {
    count_ = 0;
    command_ = 0;
    address_ = 0;
    page_bytes_ = 0;
    garbled_ = false;
}

void chip_spi_nor_flash::deselect() {
    if (!garbled_ && count_ > 0) {
        finish_command();
    }
    count_ = 0;
}

void chip_spi_nor_flash::finish_command() {
    // The count includes the command byte, so 4 means the whole 24-bit address came; a shorter
    // selection changes nothing and leaves writing enabled.
    bool addressed = !takes_address(command_) || count_ >= 4;
    switch (command_) {
    case WRITE_ENABLE: write_enabled_ = true; return;
    case WRITE_DISABLE: write_enabled_ = false; return;
    case PROGRAM:
    case ERASE_SECTOR:
    case ERASE_BLOCK:
    case ERASE_CHIP:
    case ERASE_CHIP_TOO: break;
    default: return;
    }
    if (!write_enabled_ || !addressed) {
        return;
    }
    write_enabled_ = false;
    uint32_t address = address_ & (size_ - 1);
    uint64_t takes = 0;
    if (command_ == PROGRAM) {
        uint32_t page = address & ~(PAGE - 1);
        uint32_t first = address % PAGE;
        uint32_t n = page_bytes_ < PAGE ? page_bytes_ : PAGE;
        // The last PAGE bytes sent count when more were; each lands at its
        // place in the page, wrapping round.
        uint32_t skip = page_bytes_ - n;
        // With first = 250 and 300 bytes sent, n is 256 and skip 44: the first byte kept is
        // page_[44], which lands at offset (250 + 44) % 256 = 38.
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t at = page + (first + skip + k) % PAGE;
            memory_[at] &= page_[(skip + k) % PAGE];
        }
        takes = PROGRAM_NS;
    } else if (command_ == ERASE_SECTOR || command_ == ERASE_BLOCK) {
        uint32_t length = command_ == ERASE_SECTOR ? 4096 : 65536;
        length = length < size_ ? length : size_;
        memset(memory_ + (address & ~(length - 1)), 0xFF, length);
        takes = command_ == ERASE_SECTOR ? SECTOR_NS : BLOCK_NS;
    } else {
        memset(memory_, 0xFF, size_);
        takes = CHIP_NS;
    }
    // The memory has changed already; only the busy answer waits for this deadline.
    busy_until_ns_ = sim_now_ns() + takes;
}

uint16_t chip_spi_nor_flash::exchange(uint16_t out, unsigned bits, unsigned mode) {
    if (garbled_ || bits != 8 || (mode != 0 && mode != 3)) {
        garbled_ = true;
        return 0xFFFF;
    }
    uint8_t byte = uint8_t(out);
    uint32_t index = count_++;
    if (index == 0) {
        command_ = byte;
        // Tested on the command byte only, so a refused command stays refused even if the chip
        // becomes ready during the selection.
        if (busy() && command_ != READ_STATUS) {
            garbled_ = true;  // ignored while busy
        }
        return 0xFF;
    }
    if (command_ == READ_STATUS) {
        // Worked out afresh for each byte, so one long selection can poll until bit 0 clears.
        return uint8_t((busy() ? 1 : 0) | (write_enabled_ ? 2 : 0));
    }
    if (command_ == READ_ID) {
        return identity(index - 1);
    }
    if (!takes_address(command_)) {
        return 0xFF;
    }
    if (index <= 3) {
        address_ = (address_ << 8) | byte;
        return 0xFF;
    }
    // For FAST_READ index 4 is the dummy byte, which falls through to 0xFF; data starts at index
    // 5.
    if (command_ == READ || (command_ == FAST_READ && index > 4)) {
        uint8_t data = memory_[address_ & (size_ - 1)];
        address_ = (address_ + 1) & (size_ - 1);
        return data;
    }
    if (command_ == PROGRAM) {
        // A ring that keeps the newest PAGE bytes, while page_bytes_ counts on so that
        // finish_command can find the oldest.
        page_[page_bytes_ % PAGE] = byte;
        ++page_bytes_;
    }
    return 0xFF;
}
