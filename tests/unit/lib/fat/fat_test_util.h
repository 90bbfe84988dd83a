// Helpers shared by the FAT module's tests: a mounted RAM volume, whole-file
// reads and writes, a recursive listing, and the host tools (mkfs.fat,
// fsck.fat, mtools) that make and check images independently of our code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/lib/fat/ramdisk.h"

namespace fat_test {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, uint32_t seed);

struct Volume {
    RamDisk disk;
    FATFS fs{};
    explicit Volume(uint32_t sectors) : disk(sectors) { fs.drv = &disk; }
    FRESULT mount() { return f_mount(&fs); }
    FRESULT mkfs(BYTE format, DWORD cluster_bytes = 0);
};

FRESULT write_file(FATFS *fs, const std::string &path, const Bytes &content, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS);
FRESULT read_file(FATFS *fs, const std::string &path, Bytes *content);

struct Node {
    bool dir;
    uint32_t size;
    BYTE attr;
};
// Every entry below `dir`, by full path ("/a/b"). FR_OK or the first error.
FRESULT walk(FATFS *fs, const std::string &dir, std::map<std::string, Node> *out, int depth = 0);

// Host tools. Each runs a shell command with /usr/sbin on the PATH and a
// UTF-8 locale, and returns its exit status with its output.
int sh(const std::string &command, std::string *output = nullptr);
void require_tools(); // installs dosfstools and mtools when they are missing
std::string scratch_dir(); // a fresh directory, removed at exit
void save(const std::string &path, const Bytes &bytes);
Bytes load(const std::string &path);
std::string quote(const std::string &s);
// fsck.fat -n on an image (the volume part of it); its exit status.
int fsck(const Bytes &volume_image, std::string *output = nullptr);

} // namespace fat_test
