// The RAM disk: disk_read/disk_write/disk_ioctl over a RamDisk passed as the
// volume's drive pointer, and the time and serial hooks.
#include "tests/unit/lib/fat/ramdisk.h"

#include <cstring>

// Packed FAT timestamp with years counted from 1980. The low five bits hold two-second units, so
// 28 means 56 seconds.
uint32_t ramdisk_fattime = (uint32_t(2024 - 1980) << 25) | (5u << 21) | (17u << 16) | (12u << 11) | (34u << 5) | 28;
uint32_t ramdisk_volid = 0x4B52564E;

std::array<uint8_t, 512> ramdisk_partition_table(uint32_t first, uint32_t count) {
    std::array<uint8_t, 512> s{};
    uint8_t *e = s.data() + 446;
    e[1] = e[2] = e[3] = 0xFF;
    e[4] = 0x06;
    e[5] = e[6] = e[7] = 0xFF;
    // Both fields are little-endian whatever the host's byte order: a count of 0x1234 is stored as
    // 34 12 00 00.
    for (int i = 0; i < 4; i++) {
        e[8 + i] = uint8_t(first >> (8 * i));
        e[12 + i] = uint8_t(count >> (8 * i));
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

void RamDisk::load(const std::vector<uint8_t> &image, uint32_t first_sector) {
    uint8_t sector[512];
    // A partial last sector is padded with zeros, not with `blank`: a 700-byte image copies 188
    // bytes into its second sector and leaves 324 zeros.
    for (size_t at = 0; at < image.size(); at += 512) {
        std::memset(sector, 0, sizeof sector);
        std::memcpy(sector, image.data() + at, image.size() - at < 512 ? image.size() - at : 512);
        bool unwritten = true; // sectors that read as blank anyway need no storage
        for (uint8_t b : sector) {
            unwritten = unwritten && b == blank;
        }
        uint32_t s = first_sector + uint32_t(at / 512);
        // Erasing rather than skipping matters when the sector already holds data from an earlier
        // load or write, which would otherwise show through.
        if (unwritten) {
            data.erase(s);
        } else {
            write_sector(s, sector);
        }
    }
}

std::vector<uint8_t> RamDisk::dump(uint32_t first_sector) const {
    std::vector<uint8_t> image(size_t(sectors - first_sector) * 512, blank);
    // The map has no order, so each sector is placed by its own number. The range test is needed
    // because load stores sectors without checking them against `sectors`.
    for (const auto &[s, content] : data) {
        if (s >= first_sector && s < sectors) {
            std::memcpy(image.data() + size_t(s - first_sector) * 512, content.data(), 512);
        }
    }
    // Applied last, so the built table wins over whatever is stored for sector 0.
    if (synth_mbr && first_sector == 0) {
        read_sector(0, image.data());
    }
    return image;
}

void RamDisk::read_sector(uint32_t sector, uint8_t *out) const {
    if (synth_mbr && sector == 0) {
        auto table = ramdisk_partition_table(1, sectors - 1);
        std::memcpy(out, table.data(), 512);
        return;
    }
    auto it = data.find(sector);
    if (it == data.end()) {
        std::memset(out, blank, 512);
    } else {
        std::memcpy(out, it->second.data(), 512);
    }
}

void RamDisk::write_sector(uint32_t sector, const uint8_t *in) {
    // The index operator creates the entry on first write. Unlike load, this stores even a sector
    // full of `blank`.
    std::memcpy(data[sector].data(), in, 512);
}

namespace {

// Reads and writes share one countdown: 2 lets two calls through and fails the third and later
// ones. A negative value turns failures off.
bool injected_failure(RamDisk *d) {
    if (d->fail_countdown < 0) {
        return false;
    }
    if (d->fail_countdown == 0) {
        return true;
    }
    d->fail_countdown--;
    return false;
}

} // namespace

DRESULT disk_read(void *drv, uint8_t *buffer, uint32_t sector, unsigned count) {
    auto *d = static_cast<RamDisk *>(drv);
    if (d == nullptr) {
        return RES_PARERR;
    }
    // The countdown is tested first, so an out-of-range call uses up a step too. Subtracting
    // avoids overflow in sector + count, and cannot wrap once sector < sectors holds: with 10
    // sectors, a start of 8 allows a count of 2 but not 3.
    if (injected_failure(d) || sector >= d->sectors || count > d->sectors - sector) {
        return RES_ERROR;
    }
    for (unsigned i = 0; i < count; i++) {
        d->read_sector(sector + i, buffer + 512 * i);
    }
    d->sector_reads += count;
    return RES_OK;
}

DRESULT disk_write(void *drv, const uint8_t *buffer, uint32_t sector, unsigned count) {
    auto *d = static_cast<RamDisk *>(drv);
    if (d == nullptr) {
        return RES_PARERR;
    }
    if (injected_failure(d) || sector >= d->sectors || count > d->sectors - sector) {
        return RES_ERROR;
    }
    // These writes, refused ones included, count only in mbr_writes.
    if (d->synth_mbr && sector == 0) {
        d->mbr_writes++;
        if (count > 1) {
            return RES_ERROR;
        }
        return RES_OK;
    }
    for (unsigned i = 0; i < count; i++) {
        d->write_sector(sector + i, buffer + 512 * i);
    }
    d->sector_writes += count;
    d->write_calls++;
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, uint8_t command, void *buffer) {
    auto *d = static_cast<RamDisk *>(drv);
    if (d == nullptr) {
        return RES_PARERR;
    }
    switch (command) {
    case CTRL_SYNC:
        d->syncs++;
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buffer) = d->sectors;
        return RES_OK;
    // This answer is 16 bits wide while the counts are 32, so the caller's buffer must match the
    // command. Changing sector_size alters only the answer; transfers stay at 512 bytes.
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t *>(buffer) = d->sector_size;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t *>(buffer) = 1;
        return RES_OK;
    // Protection is only reported; disk_write does not consult the flag.
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *static_cast<DSTATUS *>(buffer) = d->write_protected ? STA_PROTECT : 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

uint32_t get_fattime() { return ramdisk_fattime; }
uint32_t make_volid() { return ramdisk_volid; }
