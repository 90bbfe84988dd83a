// A RAM disk behind the FAT module's disk interface, for tests and the fuzz
// target. Sectors are stored sparsely, so a multi-gigabyte device costs only
// the sectors written; unwritten sectors read as `blank`. With `synth_mbr`
// the disk behaves like the internal flash drive: sector 0 is a partition
// table built on every read (one partition from sector 1 to the end), a
// one-sector write to it is accepted and dropped, a longer one fails.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "lib/fat/fat_disk.h"

struct RamDisk {
    uint32_t sectors = 0;
    uint8_t blank = 0;
    bool synth_mbr = false;
    bool write_protected = false; // answered as STA_PROTECT
    uint16_t sector_size = 512;   // what GET_SECTOR_SIZE answers
    long fail_countdown = -1;     // when it reaches 0, that read or write fails (and all after it)
    uint64_t sector_reads = 0, sector_writes = 0, write_calls = 0, syncs = 0, mbr_writes = 0;
    std::unordered_map<uint32_t, std::array<uint8_t, 512>> data;

    explicit RamDisk(uint32_t count = 0) : sectors(count) {}
    void load(const std::vector<uint8_t> &image, uint32_t first_sector = 0);
    std::vector<uint8_t> dump(uint32_t first_sector = 0) const; // sectors from first_sector to the end
    void read_sector(uint32_t sector, uint8_t *out) const;
    void write_sector(uint32_t sector, const uint8_t *in);
};

std::array<uint8_t, 512> ramdisk_partition_table(uint32_t first, uint32_t count);

// The answers of get_fattime and make_volid.
extern uint32_t ramdisk_fattime;
extern uint32_t ramdisk_volid;
