// The internal drive's set-up over the flash model: what the first start
// creates (checked with fsck.fat and mtools, the host's view), that later
// starts keep it, when a drive that does not mount is and is not formatted,
// the write-protection flags, and power cuts at random points of a sequence
// of FAT writes: afterwards the drive mounts, every other file reads back
// intact and fsck.fat finds nothing wrong outside the file being written.
#include "supervisor/shared/filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "ports/analog/chip/model/flc_model.h"
#include "py/gkstate.h"
#include "supervisor/shared/internal_flash.h"
#include "tests/unit/supervisor/drive_fixture.h"

namespace {

std::string text_of(const char *path) {
    static char buffer[32 * 1024];
    int n = kr_fat_read_file(path, buffer, sizeof buffer);
    return n < 0 ? std::string("<missing>") : std::string(buffer, size_t(n));
}

std::string volume_file() { return write_temp("volume.img", drive_volume()); }

std::string tool(const std::string &command, int *status = nullptr) {
    std::string output;
    int result = run_command("MTOOLS_SKIP_CHECK=1 " + command, &output);
    if (status) {
        *status = result;
    }
    return output;
}

class Drive : public ::testing::Test {
protected:
    void SetUp() override { drive_fixture_erase(); }
    void create() { ASSERT_EQ(in_child([] { child_check(filesystem_init(true, false), 1); }), 0); }
};

TEST_F(Drive, FirstStartCreatesTheDriveAsTheHostSeesIt) {
    ASSERT_EQ(in_child([] {
                  child_check(!filesystem_present() && !filesystem_korvane(), 1);
                  child_check(filesystem_init(true, false), 2);
                  child_check(filesystem_present() && filesystem_korvane(), 3);
                  child_check(filesystem_korvane()->fatfs.fs_type == FS_FAT12, 4);
                  child_check(!kr_vfs_mount_table_empty(), 5);
              }),
              0);
    std::string volume = volume_file();
    int status;
    std::string fsck = tool("fsck.fat -n " + volume, &status);
    EXPECT_EQ(status, 0) << fsck;

    std::string listing = tool("mdir -a -i " + volume + " ::", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Volume in drive : is KORVANE"), std::string::npos) << listing;
    // Every entry, recursively, as full paths (directories end in "/").
    std::string tree = tool("mdir -a -b -/ -i " + volume + " ::");
    std::vector<std::string> names;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"::/.Trash-1000", "::/.Trashes", "::/.fseventsd/", "::/.fseventsd/no_log",
                                               "::/.metadata_never_index", "::/code.py", "::/lib/", "::/settings.toml"}))
        << tree;
    EXPECT_EQ(tool("mtype -i " + volume + " ::/code.py"), "print(\"Hello World!\")\n");
    EXPECT_EQ(tool("mtype -i " + volume + " ::/settings.toml"), "");

    // The device as USB mass storage shows it: the made-up boot record first.
    std::vector<uint8_t> device(257 * 512);
    auto *shared = static_cast<uint8_t *>(mmap(nullptr, device.size(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_EQ(in_child([&] { child_check(flash_read_blocks(nullptr, shared, 0, 257) == 0, 1); }), 0);
    memcpy(device.data(), shared, device.size());
    munmap(shared, device.size());
    std::string disk = write_temp("device.img", device);
    EXPECT_NE(tool("mdir -i " + disk + "@@512 ::").find("Volume in drive : is KORVANE"), std::string::npos);
}

TEST_F(Drive, LaterStartsKeepTheFiles) {
    create();
    ASSERT_EQ(in_child([] {
                  child_check(filesystem_init(true, false), 1);
                  kr_fat_write_file("/keep.txt", "kept\n", 5);
                  filesystem_flush();
              }),
              0);
    auto before = drive_volume();
    EXPECT_EQ(in_child([] {
                  child_check(filesystem_init(true, false), 1);
                  child_check(text_of("/keep.txt") == "kept\n", 2);
                  child_check(text_of("/code.py") == "print(\"Hello World!\")\n", 3);
                  char small[3];
                  child_check(kr_fat_read_file("/keep.txt", small, sizeof small) == 3, 4);
                  child_check(kr_fat_read_file("/absent.txt", small, sizeof small) == -1, 5);
              }),
              0);
    EXPECT_EQ(drive_volume(), before);  // mounting and reading write nothing
}

// A drive that does not mount is formatted only when asked to, or when its
// first block is still erased; otherwise it is left as it is.
TEST_F(Drive, WhenADriveThatDoesNotMountIsFormatted) {
    struct {
        const char *what;
        bool damage;        // overwrite the boot sector's geometry
        bool create_allowed;
        bool force_create;
        bool mounts;
        bool formatted;
    } cases[] = {
        {"blank, creation allowed", false, true, false, true, true},
        {"blank, safe mode", false, false, false, false, false},
        {"damaged boot sector, creation allowed", true, true, false, false, false},
        {"damaged boot sector, forced", true, false, true, true, true},
    };
    for (auto c : cases) {
        drive_fixture_erase();
        if (c.damage) {
            create();
            ASSERT_EQ(in_child([] {
                          child_check(filesystem_init(true, false), 1);
                          kr_fat_write_file("/mine.txt", "precious", 8);
                          uint8_t block[512];
                          supervisor_flash_read_blocks(block, 0, 1);
                          block[13] = 3;  // sectors per cluster: not a power of two
                          supervisor_flash_write_blocks(block, 0, 1);
                      }),
                      0);
        }
        auto before = drive_volume();
        int status = in_child([&] {
            child_check(filesystem_init(c.create_allowed, c.force_create) == c.mounts, 1);
            child_check(filesystem_present() == c.mounts, 2);
            if (c.formatted) {
                child_check(text_of("/code.py") == "print(\"Hello World!\")\n", 3);
                child_check(text_of("/mine.txt") == "<missing>", 4);
            }
        });
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_EQ(drive_volume() != before, c.formatted) << c.what;
    }
}

TEST(DriveFlags, WhoMayWrite) {
    struct {
        bool ignore, concurrent, usb_writable;
        bool python, usb;
    } cases[] = {
        {false, true, true, false, true},  {false, true, false, true, false}, {false, false, true, true, true},
        {false, false, false, true, true}, {true, true, true, true, true},    {true, true, false, true, true},
    };
    for (auto c : cases) {
        fs_user_mount_t volume = {};
        filesystem_set_ignore_write_protection(&volume, c.ignore);
        filesystem_set_concurrent_write_protection(&volume, c.concurrent);
        filesystem_set_writable_by_usb(&volume, c.usb_writable);
        EXPECT_EQ(filesystem_is_writable_by_python(&volume), c.python) << c.ignore << c.concurrent << c.usb_writable;
        EXPECT_EQ(filesystem_is_writable_by_usb(&volume), c.usb) << c.ignore << c.concurrent << c.usb_writable;
    }
    fs_user_mount_t volume = {};
    EXPECT_TRUE(blockdev_lock(&volume));
    EXPECT_FALSE(blockdev_lock(&volume));
    blockdev_unlock(&volume);
    EXPECT_TRUE(blockdev_lock(&volume));
    EXPECT_EQ(volume.blockdev.flags, GK_BLOCKDEV_FLAG_LOCKED);
}

// With the start-up flags the host holds the drive: the FAT module refuses
// Python's writes, except while write protection is ignored (boot_out.txt).
TEST_F(Drive, StartupFlagsKeepPythonFromWriting) {
    create();
    EXPECT_EQ(in_child([] {
                  child_check(filesystem_init(true, false), 1);
                  filesystem_set_internal_concurrent_write_protection(true);
                  filesystem_set_internal_writable_by_usb(true);
                  kr_fat_write_file("/refused.txt", "x", 1);
                  child_check(text_of("/refused.txt") == "<missing>", 2);
                  filesystem_set_ignore_write_protection(filesystem_korvane(), true);
                  kr_fat_write_file("/boot_out.txt", "out", 3);
                  filesystem_set_ignore_write_protection(filesystem_korvane(), false);
                  child_check(text_of("/boot_out.txt") == "out", 3);
              }),
              0);
}

TEST(VfsPaths, LookupAndTheVolumeOfAPath) {
    fs_user_mount_t root_volume = {}, sd_volume = {};
    gk_vfs_mount_t root = {"/", 1, reinterpret_cast<gk_obj_t>(&root_volume), nullptr};
    gk_vfs_mount_t sd = {"/sd", 3, reinterpret_cast<gk_obj_t>(&sd_volume), &root};
    GK_STATE_VM(vfs_mount_table) = &sd;
    struct {
        const char *path;
        gk_vfs_mount_t *cur;
        gk_vfs_mount_t *mount;
        const char *inside;
    } cases[] = {
        {"/", nullptr, GK_VFS_ROOT, "/"},
        {"/sd", nullptr, &sd, "/"},
        {"/sd/", nullptr, &sd, "/"},
        {"/sd/x", nullptr, &sd, "/x"},
        {"/sd/x/y.py", nullptr, &sd, "/x/y.py"},
        {"/sdcard/x", nullptr, &root, "/sdcard/x"},
        {"/s", nullptr, &root, "/s"},
        {"/code.py", nullptr, &root, "/code.py"},
        {"sd/x", nullptr, &sd, "/x"},       // no current mount: as if absolute
        {"", nullptr, GK_VFS_ROOT, ""},
        {"x.py", &sd, &sd, "x.py"},         // relative: stays in the current mount
        {"/sd/x", &root, &sd, "/x"},
    };
    for (auto c : cases) {
        GK_STATE_VM(vfs_cur) = c.cur;
        const char *inside = nullptr;
        EXPECT_EQ(gk_vfs_lookup_path(c.path, &inside), c.mount) << c.path;
        EXPECT_STREQ(inside, c.inside) << c.path;
    }
    GK_STATE_VM(vfs_cur) = nullptr;
    const char *under = nullptr;
    EXPECT_EQ(filesystem_for_path("/sd/lib/a.py", &under), &sd_volume);
    EXPECT_STREQ(under, "/lib/a.py");
    EXPECT_EQ(filesystem_for_path("/lib/a.py", &under), &root_volume);
    EXPECT_STREQ(under, "/lib/a.py");
    GK_STATE_VM(vfs_mount_table) = &sd;
    sd.next = nullptr;  // no root mount: nothing holds other paths
    EXPECT_EQ(filesystem_for_path("/lib/a.py", &under), nullptr);
    GK_STATE_VM(vfs_mount_table) = nullptr;
}

// Files that exist before the sequence and what they hold.
struct kept_file {
    const char *path;
    std::string content;
};

std::vector<kept_file> kept_files() {
    std::string big;
    for (int i = 0; big.size() < 21000; ++i) {
        big += "line " + std::to_string(i) + " of a file that spans pages\n";
    }
    return {{"/a.txt", "alpha\n"}, {"/lib/b.py", big}, {"/c.txt", std::string(700, 'c')}};
}

// The sequence a cut interrupts: a file written in pieces with syncs, one
// rewritten in place, and the boot_out.txt way of replacing a file.
void write_sequence() {
    FATFS *fs = &filesystem_korvane()->fatfs;
    FIL file;
    child_check(f_open(fs, &file, "/w.bin", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK, 40);
    std::string piece(1500, 'w');
    for (int i = 0; i < 8; ++i) {
        UINT done;
        piece[0] = char('0' + i);
        child_check(f_write(&file, piece.data(), UINT(piece.size()), &done) == FR_OK, 41);
        child_check(f_sync(&file) == FR_OK, 42);
    }
    child_check(f_close(&file) == FR_OK, 43);
    kr_fat_write_file("/w.bin", "short now", 9);
}

// What fsck.fat reports beyond its banner and summary, one entry per problem
// (the indented lines under a problem belong to it), less what a cut may
// leave: the file being written (any complaint about it), clusters that were
// allocated but not yet linked into any file (free space, reclaimed by fsck),
// and a second FAT copy one update behind the first, which is the one read.
std::vector<std::string> unexpected_fsck_problems(const std::string &output, const std::string &written) {
    std::vector<std::string> problems;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ' ' || line.rfind("fsck.fat ", 0) == 0 || line.rfind("Leaving", 0) == 0 ||
            line.find(" files, ") != std::string::npos) {
            continue;
        }
        if (line == written || line == "FATs differ but appear to be intact." || line.rfind("Reclaimed ", 0) == 0) {
            continue;
        }
        problems.push_back(line);
    }
    return problems;
}

TEST_F(Drive, PowerCutsDuringWritesLoseNothingOutsideTheFileBeingWritten) {
    create();
    auto files = kept_files();
    ASSERT_EQ(in_child([&] {
                  child_check(filesystem_init(true, false), 1);
                  for (const kept_file &f : files) {
                      kr_fat_write_file(f.path, f.content.data(), f.content.size());
                  }
              }),
              0);
    auto start = flash_snapshot();
    auto *touched = static_cast<uint64_t *>(
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_EQ(in_child([&] {
                  child_check(filesystem_init(true, false), 1);
                  uint64_t before = chip_flash_bytes_touched();
                  write_sequence();
                  *touched = chip_flash_bytes_touched() - before;
              }),
              0);
    uint64_t total = *touched;
    munmap(touched, sizeof(uint64_t));
    ASSERT_GT(total, 0u);

    std::mt19937 random(20261220);
    std::uniform_int_distribution<uint64_t> anywhere(1, total);
    for (int round = 0; round < 40; ++round) {
        uint64_t cut = round == 0 ? 1 : round == 1 ? total : anywhere(random);
        flash_restore(start);
        ASSERT_EQ(in_child([&] {
                      child_check(filesystem_init(true, false), 1);
                      chip_flash_power_cut_after(cut);
                      write_sequence();
                  }),
                  CUT)
            << "cut after " << cut << " of " << total << " bytes";
        int status = in_child([&] {
            child_check(filesystem_init(false, false), 1);
            int code = 10;
            for (const kept_file &f : files) {
                child_check(text_of(f.path) == f.content, code++);
            }
            child_check(text_of("/code.py") == "print(\"Hello World!\")\n", 20);
        });
        ASSERT_EQ(status, 0) << "after a cut at " << cut << " of " << total << " bytes";
        std::string output = tool("fsck.fat -n " + volume_file());
        for (const std::string &problem : unexpected_fsck_problems(output, "/W.BIN")) {
            ADD_FAILURE() << "cut at " << cut << ": " << problem << "\n" << output;
        }
    }
}

}  // namespace
