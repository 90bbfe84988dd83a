/*
 * Helpers for the FAT tests: they produce repeatable file contents, move whole files in and out
 * through the FatFs calls, and run command-line tools on image files. Image bytes pass between
 * memory and the host disk through save and load, in directories that are deleted when the process
 * exits. The volume helpers return an FRESULT for the caller to check, while sh returns an exit
 * status, with 0 for success.
 */
#include "tests/unit/lib/fat/fat_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fat_test {

// A xorshift generator, so equal seeds give equal bytes and a shorter pattern is a prefix of a
// longer one. The + 1 makes seed 0 start from 1, because a zero state would stay zero.
Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

FRESULT Volume::mkfs(BYTE format, DWORD cluster_bytes) {
    static uint8_t work[4096];
    return f_mkfs(&fs, format, cluster_bytes, work, sizeof work);
}

FRESULT write_file(FATFS *fs, const std::string &path, const Bytes &content, BYTE mode) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), mode);
    if (res != FR_OK) {
        return res;
    }
    UINT done = 0;
    res = f_write(&f, content.data(), UINT(content.size()), &done);
    // On a full volume f_write returns FR_OK with a short count, so the count has to be checked
    // too.
    if (res == FR_OK && done != content.size()) {
        res = FR_DENIED;
    }
    // Closing flushes cached data and the directory entry, so its error counts, but an earlier
    // write error takes precedence.
    FRESULT closed = f_close(&f);
    return res != FR_OK ? res : closed;
}

FRESULT read_file(FATFS *fs, const std::string &path, Bytes *content) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_READ);
    if (res != FR_OK) {
        return res;
    }
    content->assign(f_size(&f), 0);
    UINT done = 0;
    res = f_read(&f, content->data(), UINT(content->size()), &done);
    if (res == FR_OK && done != content->size()) {
        res = FR_INT_ERR;
    }
    f_close(&f);
    return res;
}

FRESULT walk(FATFS *fs, const std::string &dir, std::map<std::string, Node> *out, int depth) {
    if (depth > 16) {
        return FR_INT_ERR;
    }
    DIR d;
    FRESULT res = f_opendir(fs, &d, dir.c_str());
    if (res != FR_OK) {
        return res;
    }
    // Subdirectories are visited only after this directory is closed, so one DIR is open at a time
    // however deep the tree is.
    std::vector<std::string> subdirs;
    for (;;) {
        FILINFO info;
        res = f_readdir(&d, &info);
        if (res != FR_OK || info.fname[0] == 0) {
            break;
        }
        std::string path = (dir == "/" ? "" : dir) + "/" + info.fname;
        bool is_dir = info.fattrib & AM_DIR;
        (*out)[path] = Node{is_dir, info.fsize, info.fattrib};
        if (is_dir) {
            subdirs.push_back(path);
        }
    }
    f_closedir(&d);
    for (const auto &sub : subdirs) {
        if (res != FR_OK) {
            break;
        }
        res = walk(fs, sub, out, depth + 1);
    }
    return res;
}

int sh(const std::string &command, std::string *output) {
    // The parentheses make 2>&1 cover each part of a compound command such as "a && b".
    std::string full = "export PATH=/usr/sbin:/sbin:$PATH LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1; (" + command + ") 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    // Read to the end before pclose, or a command with much output could fail writing to a closed
    // pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        text.append(buf, n);
    }
    int status = pclose(p);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void require_tools() {
    static bool checked = false;
    if (checked) {
        return;
    }
    const char *check = "command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mmd";
    if (sh(check) != 0) {
        sh(std::string(KORVANE_SOURCE_DIR) + "/tools/install-deps");
    }
    ASSERT_EQ(sh(check), 0) << "dosfstools and mtools are needed (tools/install-deps)";
    checked = true;
}

std::string scratch_dir() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char name[] = "/tmp/korvane-fat-XXXXXX";
    const char *dir = mkdtemp(name);
    EXPECT_NE(dir, nullptr);
    static std::vector<std::string> made;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // Registered after the vector is constructed, so the handler runs before the vector is
        // destroyed.
        std::atexit([] {
            for (const auto &d : made) {
                sh("rm -rf " + quote(d));
            }
        });
    }
    made.push_back(dir);
    return dir;
}

void save(const std::string &path, const Bytes &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes load(const std::string &path) {
    Bytes out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    std::fseek(f, 0, SEEK_END);
    out.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    size_t got = std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
    std::fclose(f);
    return out;
}

// Closes the quotes around each single quote: a'b becomes 'a'\''b'.
std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

int fsck(const Bytes &volume_image, std::string *output) {
    std::string dir = scratch_dir();
    save(dir + "/volume.img", volume_image);
    return sh("fsck.fat -n " + quote(dir + "/volume.img"), output);
}

} // namespace fat_test
