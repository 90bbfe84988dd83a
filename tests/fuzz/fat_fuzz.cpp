// Fuzz target for the FAT module: mount an arbitrary disk, walk its tree,
// read its files, and (when the input asks) change it.
//
// Input layout, little-endian:
//   byte 0      flags: bits 0-2 partition to mount (0-4), bit 3 run the
//               changing operations, bit 4 sector 0 is a synthesized
//               partition table (as on the internal drive), bit 5 format
//               the device afterwards (inside the partition the table gives)
//   bytes 1-4   device size in sectors (clamped to 1..2^18)
//   then runs:  4 bytes: first sector (bits 0-23) and run length - 1
//               (bits 24-31), followed by that many 512-byte sectors (the
//               last may be cut short; missing bytes read as zero)
// Sectors not given read as zeros. Every walk is bounded here too, so a hang
// or a crash is the module's.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/fat/fat.h"
#include "tests/unit/lib/fat/ramdisk.h"

namespace {

constexpr uint32_t MAX_SECTORS = 1u << 18;

struct Budget {
    int entries = 3000;
    uint32_t bytes = 1u << 20;
};

void read_some(FATFS *fs, const char *path, Budget *budget) {
    FIL f;
    if (f_open(fs, &f, path, FA_READ) != FR_OK) {
        return;
    }
    static uint8_t buf[4096];
    UINT n = 0;
    for (int i = 0; i < 16 && budget->bytes > 0; i++) {
        UINT want = (i * 1237u) % sizeof buf + 1;
        if (f_read(&f, buf, want, &n) != FR_OK || n == 0) {
            break;
        }
        budget->bytes -= n < budget->bytes ? n : budget->bytes;
    }
    // Fast seek over the same file.
    DWORD map[32] = {32};
    f.cltbl = map;
    if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
        f_lseek(&f, f_size(&f) / 2);
        f_read(&f, buf, 700, &n);
    }
    f.cltbl = nullptr;
    f_close(&f);
}

void walk(FATFS *fs, char *path, size_t len, int depth, Budget *budget) {
    DIR d;
    if (depth > 6 || f_opendir(fs, &d, path) != FR_OK) {
        return;
    }
    static FILINFO info;
    while (budget->entries-- > 0) {
        if (f_readdir(&d, &info) != FR_OK || info.fname[0] == 0) {
            break;
        }
        size_t n = std::strlen(info.fname);
        if (len + 1 + n + 1 > 1024) {
            continue;
        }
        char *end = path + len;
        end[0] = '/';
        std::memcpy(end + 1, info.fname, n + 1);
        f_stat(fs, path, nullptr);
        if (info.fattrib & AM_DIR) {
            walk(fs, path, len + 1 + n, depth + 1, budget);
        } else {
            read_some(fs, path, budget);
        }
        *end = 0;
    }
    f_closedir(&d);
}

void change(FATFS *fs) {
    static uint8_t data[3000];
    for (size_t i = 0; i < sizeof data; i++) {
        data[i] = uint8_t(i * 7);
    }
    FIL f;
    UINT n;
    if (f_open(fs, &f, "/fuzz file.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&f, data, sizeof data, &n);
        f_lseek(&f, 5000);
        f_write(&f, data, 100, &n);
        f_lseek(&f, 700);
        f_truncate(&f);
        f_close(&f);
    }
    f_mkdir(fs, "/new dir");
    f_mkdir(fs, "/new dir/inner");
    DIR d;
    FILINFO info;
    char first[FF_NAME_BUF + 1];
    first[0] = 0;
    if (f_opendir(fs, &d, "/") == FR_OK) {
        while (f_readdir(&d, &info) == FR_OK && info.fname[0] != 0) {
            if (std::strcmp(info.fname, "fuzz file.txt") != 0 && std::strcmp(info.fname, "new dir") != 0) {
                first[0] = '/';
                std::memcpy(first + 1, info.fname, std::strlen(info.fname) + 1);
                break;
            }
        }
        f_closedir(&d);
    }
    if (first[0] != 0) {
        f_rename(fs, first, "/new dir/Renamed Entry");
        f_rename(fs, "/new dir/Renamed Entry", "/new dir/RENAMED ENTRY");
        f_unlink(fs, "/new dir/RENAMED ENTRY");
        f_rename(fs, "/new dir", "/new dir/inner/x");
    }
    f_open(fs, &f, "/fuzz file.txt", FA_WRITE | FA_OPEN_APPEND);
    f_write(&f, data, 10, &n);
    f_close(&f);
    f_setlabel(fs, "FUZZED");
    f_unlink(fs, "/fuzz file.txt");
    f_unmount(fs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) {
        return 0;
    }
    uint8_t flags = data[0];
    uint32_t sectors = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
    sectors = sectors == 0 ? 1 : sectors > MAX_SECTORS ? MAX_SECTORS : sectors;
    RamDisk disk(sectors);
    disk.synth_mbr = flags & 0x10;
    for (size_t at = 5; at + 4 <= size;) {
        uint32_t head = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16
            | uint32_t(data[at + 3]) << 24;
        at += 4;
        uint32_t first = head & 0xFFFFFF, count = (head >> 24) + 1;
        for (uint32_t i = 0; i < count && at < size; i++) {
            uint8_t sector[512] = {};
            size_t n = size - at < 512 ? size - at : 512;
            std::memcpy(sector, data + at, n);
            at += n;
            if (first + i < sectors) {
                disk.write_sector(first + i, sector);
            }
        }
    }
    static FATFS fs;
    std::memset(&fs, 0, sizeof fs);
    fs.drv = &disk;
    fs.part = flags & 7;
    if (flags & 0x20) {
        static uint8_t work[1024];
        if (f_mkfs(&fs, FM_ANY, 0, work, sizeof work) == FR_OK) {
            change(&fs);
        }
        std::memset(&fs, 0, sizeof fs);
        fs.drv = &disk;
        fs.part = flags & 7;
    }
    if (f_mount(&fs) != FR_OK) {
        return 0;
    }
    Budget budget;
    char path[1024] = "/";
    walk(&fs, path, 0, 0, &budget);
    char label[34];
    DWORD serial, free_clusters;
    f_getlabel(&fs, label, &serial);
    f_getfree(&fs, &free_clusters);
    if (f_chdir(&fs, "/lib") == FR_OK || f_chdir(&fs, "/docs/nested") == FR_OK) {
        char cwd[97];
        f_getcwd(&fs, cwd, sizeof cwd);
        f_chdir(&fs, "..");
    }
    if (flags & 0x08) {
        change(&fs);
    }
    return 0;
}
