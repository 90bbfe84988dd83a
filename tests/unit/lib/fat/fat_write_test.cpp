// Volumes that our module writes: formatting, the internal drive's first boot,
// a mixed scenario of writes, renames and removals, and the error paths.
// fsck.fat and mtools judge the result independently of our reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "tests/unit/lib/fat/fat_test_util.h"

using namespace fat_test;

namespace {

// Goes from the last byte down to the first, so the byte at p ends up lowest: the three bytes EB
// 3C 90 give 0x903CEB. The result is 32 bits wide, so width must not be more than 4.
uint32_t le(const uint8_t *p, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; i--) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The paths mtools lists on an image ("::/a/" for directories), and the
// files it extracts, by path.
std::set<std::string> mtools_listing(const std::string &img) {
    // mdir recurses with -/ and prints bare full paths with -b, one to a line; the loop below cuts
    // that output into lines.
    std::string out;
    EXPECT_EQ(sh("mdir -i " + quote(img) + " -/ -b -a ::", &out), 0) << out;
    std::set<std::string> paths;
    size_t at = 0;
    while (at < out.size()) {
        // When the last line has no newline, nl is npos: substr then takes the rest of the text,
        // and setting `at` to out.size() ends the loop.
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        // Lines without the "::" prefix are not paths and are skipped. Cutting off the two colons
        // turns "::/lib/" into "/lib/", the form the tests compare with.
        if (line.rfind("::", 0) == 0) {
            paths.insert(line.substr(2));
        }
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    return paths;
}

// Copies the whole image into a fresh host directory and reads the files back from there. Only
// regular files are collected, so an empty directory leaves no trace in the result.
std::map<std::string, Bytes> mtools_extract(const std::string &img) {
    std::string dir = scratch_dir();
    // The single quotes keep the host's shell from expanding the star; mtools has to match it
    // inside the image.
    EXPECT_EQ(sh("mcopy -s -n -i " + quote(img) + " '::/*' " + quote(dir) + "/"), 0);
    std::map<std::string, Bytes> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            // Cutting the scratch directory off the front leaves the path as the volume knows it,
            // "/lib/a.bin" for example, so the keys can be compared with the paths given to
            // write_file.
            files[e.path().string().substr(dir.size())] = load(e.path().string());
        }
    }
    return files;
}

// ---- formatting ----

TEST(Mkfs, InternalDriveGeometryAndFirstBoot) {
    // Formats a disk of 257 sectors, checks the boot sector byte by byte, replays the first boot's
    // writes, and then lets fsck.fat, mtools and a second mount judge what reached the disk.
    require_tools();
    // Sector 0 is the boot record and the volume has the other 256 sectors, which is why the
    // fields below expect 256 sectors and 1 hidden sector.
    Volume v(257);
    v.disk.synth_mbr = true;
    v.disk.blank = 0xFF; // erased flash
    // Erased flash must be reported as having no file system, not as a disk error or a volume full
    // of 0xFF.
    EXPECT_EQ(v.mount(), FR_NO_FILESYSTEM);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_OK);
    EXPECT_EQ(v.disk.mbr_writes, 0u) << "the synthesized boot record is never written";

    // The boot sector of the partition, field by field.
    const uint8_t *b = v.disk.data.at(1).data();
    struct Field {
        const char *name;
        unsigned offset, width;
        uint32_t value;
    };
    // Offsets are those of the FAT boot sector, values little-endian. The 256 sectors fit the
    // 16-bit count, so the 32-bit count has to be 0.
    const Field fields[] = {
        {"jump", 0, 3, 0x903CEB},     {"bytes per sector", 11, 2, 512}, {"sectors per cluster", 13, 1, 1},
        {"reserved sectors", 14, 2, 1}, {"FATs", 16, 1, 2},           {"root entries", 17, 2, 512},
        {"sectors (16 bit)", 19, 2, 256}, {"media", 21, 1, 0xF8},      {"sectors per FAT", 22, 2, 1},
        {"hidden sectors", 28, 4, 1},   {"sectors (32 bit)", 32, 4, 0}, {"drive", 36, 1, 0x80},
        {"extended signature", 38, 1, 0x29}, {"serial", 39, 4, ramdisk_volid}, {"signature", 510, 2, 0xAA55},
    };
    for (const Field &f : fields) {
        EXPECT_EQ(le(b + f.offset, int(f.width)), f.value) << f.name;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 54), 8), "FAT12   ");
    EXPECT_EQ(v.fs.fs_type, FS_FAT12);
    // n_fatent includes the two reserved FAT entries. Of 256 sectors, 1 is reserved, 2 hold the
    // FATs and 32 hold the 512 root entries of 32 bytes, which leaves 221 clusters of one sector.
    EXPECT_EQ(v.fs.n_fatent - 2, 221u);
    DWORD free_clusters;
    ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
    // 221 clusters of 512 bytes: nothing is allocated right after formatting.
    EXPECT_EQ(free_clusters * 512, 113152u);

    // What the firmware does on first boot.
    ASSERT_EQ(f_setlabel(&v.fs, "KORVANE"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/.fseventsd"), FR_OK);
    for (const char *empty : {"/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes", "/.Trash-1000", "/settings.toml"}) {
        ASSERT_EQ(write_file(&v.fs, empty, {}), FR_OK) << empty;
    }
    const std::string code = "print(\"Hello World!\")\n";
    ASSERT_EQ(write_file(&v.fs, "/code.py", Bytes(code.begin(), code.end())), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    // f_setlabel also writes the label into the boot sector, at offset 43, padded with spaces to
    // 11 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.disk.data.at(1).data() + 43), 11), "KORVANE    ");

    std::string dir = scratch_dir();
    // mtools gets the whole disk, boot record included, while fsck.fat gets the dump from sector 1
    // on, because it expects a volume to start at the first byte.
    save(dir + "/disk.img", v.disk.dump());
    std::string report;
    EXPECT_EQ(fsck(v.disk.dump(1), &report), 0) << report;
    // The "@@512" suffix tells mtools at which byte the volume starts, here just after the boot
    // record.
    std::string img = dir + "/disk.img@@512";
    std::set<std::string> want = {"/.fseventsd/", "/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes",
                                  "/.Trash-1000", "/settings.toml", "/code.py", "/lib/"};
    // Comparing whole sets finds a missing entry as well as one that should not be there, such as
    // a leftover of a long name.
    EXPECT_EQ(mtools_listing(img), want);
    std::string out;
    EXPECT_EQ(sh("mtype -i " + img + " ::/code.py", &out), 0);
    EXPECT_EQ(out, code);
    EXPECT_EQ(sh("mlabel -i " + img + " -s ::", &out), 0);
    EXPECT_NE(out.find("Volume label is KORVANE"), std::string::npos) << out;

    // A second mount finds the same volume and label.
    FATFS again{};
    again.drv = &v.disk;
    ASSERT_EQ(f_mount(&again), FR_OK);
    char label[34];
    ASSERT_EQ(f_getlabel(&again, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "KORVANE");
}

TEST(Mkfs, ContiguousWritesGoOutInOneCall) {
    // On flash every write call costs a page erase, so a run of clusters that
    // lie next to each other is written with one call.
    Volume v(257);
    v.disk.synth_mbr = true;
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_OK);
    // 16384 bytes are 32 clusters of one sector, and on a freshly formatted volume they can lie
    // next to each other.
    Bytes content = pattern(16384, 4);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/run.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    // The count is taken around f_write alone, so what f_open wrote before and what f_close writes
    // later are not part of it.
    uint64_t calls = v.disk.write_calls;
    UINT n;
    ASSERT_EQ(f_write(&f, content.data(), UINT(content.size()), &n), FR_OK);
    EXPECT_EQ(v.disk.write_calls - calls, 1u);
    ASSERT_EQ(f_close(&f), FR_OK);
    Bytes got;
    uint64_t reads = v.disk.sector_reads;
    ASSERT_EQ(read_file(&v.fs, "/run.bin", &got), FR_OK);
    EXPECT_TRUE(got == content);
    // The content takes 32 sector reads, so at most 7 more are left for finding the file and
    // following its cluster chain.
    EXPECT_LT(v.disk.sector_reads - reads, 40u);
}

// Each case formats a new disk and compares the result code; when formatting succeeds, the FAT
// type, the free count and one written file are checked too.
TEST(Mkfs, FormatChoice) {
    require_tools();
    struct Case {
        uint32_t sectors;
        BYTE format;
        DWORD cluster_bytes;
        FRESULT result;
        // Looked at only when result is FR_OK; the refused cases put 0 here.
        BYTE type;
    };
    // The type follows from the number of clusters. 8192 sectors become FAT16 by default, but
    // clusters of 4096 bytes leave about 1024 of them, below the 4085 where FAT16 begins, so the
    // same disk becomes FAT12. A cluster size of 1536 is refused because it is not a power of two.
    const Case cases[] = {
        {2880, FM_FAT | FM_SFD, 0, FR_OK, FS_FAT12},
        {8192, FM_FAT | FM_SFD, 0, FR_OK, FS_FAT16},
        {8192, FM_FAT | FM_SFD, 4096, FR_OK, FS_FAT12},
        {32768, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16},
        {32768, FM_FAT32 | FM_SFD, 0, FR_MKFS_ABORTED, 0}, // too few clusters for FAT32
        {100000, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32},
        {100000, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16},
        {9000000, FM_FAT | FM_SFD, 0, FR_MKFS_ABORTED, 0}, // beyond FAT16 even with 64 KiB clusters
        {9000000, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32},
        {30, FM_ANY, 0, FR_MKFS_ABORTED, 0},
        {8192, FM_EXFAT, 0, FR_MKFS_ABORTED, 0},
        {8192, FM_FAT, 1536, FR_INVALID_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, format " + std::to_string(c.format));
        Volume v(c.sectors);
        ASSERT_EQ(v.mkfs(c.format, c.cluster_bytes), c.result);
        if (c.result != FR_OK) {
            continue;
        }
        EXPECT_EQ(v.fs.fs_type, c.type);
        DWORD free_clusters;
        ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
        // The root directory of FAT32 is an ordinary cluster chain and takes one cluster from the
        // start; on FAT12 and FAT16 it has an area of its own.
        EXPECT_EQ(free_clusters, v.fs.n_fatent - 2 - (c.type == FS_FAT32 ? 1 : 0));
        ASSERT_EQ(write_file(&v.fs, "/probe.txt", pattern(3000, 1)), FR_OK);
        // An image of 9000000 sectors would be about 4.6 GB, so fsck.fat is run only on the
        // smaller disks.
        if (c.sectors <= 100000) {
            std::string report;
            EXPECT_EQ(fsck(v.disk.dump(), &report), 0) << report;
        }
    }
}

// ---- a mixed scenario, judged by fsck.fat and mtools ----

class Scenario : public ::testing::TestWithParam<std::tuple<const char *, uint32_t, BYTE>> {};

// `want` is a model of the volume: each change made through the module is repeated on the map. At
// the end mtools extracts the files and both sides must agree, so a step added here has to update
// `want` as well.
TEST_P(Scenario, ReadBackByMtools) {
    require_tools();
    auto [name, sectors, format] = GetParam();
    Volume v(sectors);
    ASSERT_EQ(v.mkfs(format), FR_OK);
    FATFS *fs = &v.fs;
    // In bytes. The sizes below are built from it, so they meet the cluster boundaries whatever
    // cluster size the format chose.
    DWORD cluster = v.fs.csize * 512;
    std::map<std::string, Bytes> want;
    // The model changes only after the write has succeeded. A failing ASSERT inside the lambda
    // leaves the lambda, not the test, which then goes on and reports more.
    auto put = [&](const std::string &path, Bytes content) {
        ASSERT_EQ(write_file(fs, path, content), FR_OK) << path;
        want[path] = std::move(content);
    };

    ASSERT_EQ(f_mkdir(fs, "/lib"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/lib/sub"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/Deep"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/Deep/er"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/Deep/er/est"), FR_OK);
    uint32_t seed = 10;
    // Sizes on and next to the sector and cluster boundaries, and one of 11 clusters. With
    // clusters of 512 bytes, as FAT32 needs on 70000 sectors, 512 and 513 come up twice; the
    // second write replaces the file, and the map entry follows it.
    for (uint32_t size : {0u, 1u, 511u, 512u, 513u, cluster, cluster + 1, 10 * cluster + 3}) {
        put("/lib/size_" + std::to_string(size) + ".bin", pattern(size, seed++));
    }
    put("/Deep/er/est/Ωmega – ünïcode.txt", pattern(700, seed++));
    // 254 characters are one short of the limit. At 13 characters an entry they take 20 long-name
    // entries plus the short one, more than the 16 entries a sector holds, so the set crosses a
    // sector boundary.
    put("/lib/sub/" + std::string(250, 'n') + ".txt", pattern(5, seed++));

    // Writes in uneven pieces, partial and whole sectors mixed.
    {
        Bytes content = pattern(9000, seed++);
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "/chunks.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        size_t at = 0;
        const UINT pieces[] = {1, 700, 1024, 3, 2048, 511, 4096};
        for (int i = 0; at < content.size(); i++) {
            UINT n = 0;
            // One round of the seven pieces is 8383 bytes. The second round writes 1 byte and then
            // wants 700, which min cuts to the 616 that are left of 9000.
            UINT piece = UINT(std::min<size_t>(pieces[i % 7], content.size() - at));
            ASSERT_EQ(f_write(&f, content.data() + at, piece, &n), FR_OK);
            ASSERT_EQ(n, piece);
            at += piece;
        }
        ASSERT_EQ(at, content.size());
        ASSERT_EQ(f_close(&f), FR_OK);
        want["/chunks.bin"] = content;
    }
    // Append, overwrite in the middle, extend past the end, truncate.
    {
        Bytes extra = pattern(300, seed++);
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "/lib/size_513.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        // Opening for append puts the position at the end of the file before anything is written.
        EXPECT_EQ(f_tell(&f), 513u);
        UINT n;
        ASSERT_EQ(f_write(&f, extra.data(), UINT(extra.size()), &n), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        auto &c = want["/lib/size_513.bin"];
        c.insert(c.end(), extra.begin(), extra.end());

        ASSERT_EQ(f_open(fs, &f, "/chunks.bin", FA_READ | FA_WRITE), FR_OK);
        // Bytes 1000 to 1299 cross the sector boundary at 1024, so the overwrite changes parts of
        // two sectors and must leave the bytes around them alone.
        ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
        ASSERT_EQ(f_write(&f, extra.data(), UINT(extra.size()), &n), FR_OK);
        std::copy(extra.begin(), extra.end(), want["/chunks.bin"].begin() + 1000);
        ASSERT_EQ(f_lseek(&f, 12000), FR_OK); // past the end: the gap reads as zeros
        ASSERT_EQ(f_write(&f, "end", 3, &n), FR_OK);
        // The model follows the same steps: 9000 bytes grow with zeros to 12000, then the three
        // letters make 12003.
        want["/chunks.bin"].resize(12000, 0);
        want["/chunks.bin"].insert(want["/chunks.bin"].end(), {'e', 'n', 'd'});
        ASSERT_EQ(f_close(&f), FR_OK);

        // The file shrinks from 11 clusters to 3. The other 8 must go back to the free ones, or
        // fsck.fat reports them as lost.
        std::string cut = "/lib/size_" + std::to_string(10 * cluster + 3) + ".bin";
        ASSERT_EQ(f_open(fs, &f, cut.c_str(), FA_WRITE), FR_OK);
        ASSERT_EQ(f_lseek(&f, 2 * cluster + 7), FR_OK);
        ASSERT_EQ(f_truncate(&f), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        want[cut].resize(2 * cluster + 7);
    }
    // A directory that grows over several clusters.
    ASSERT_EQ(f_mkdir(fs, "/many"), FR_OK);
    // These names need two long-name entries and a short one each. 60 files make 180 entries, with
    // "." and ".." 182, so the directory grows to 12 sectors.
    for (int i = 0; i < 60; i++) {
        put("/many/Entry number " + std::to_string(i) + ".dat", pattern(i, seed++));
    }
    // Removing every third file leaves holes of free entries between ones in use, which other
    // readers have to step over.
    for (int i = 0; i < 60; i += 3) {
        std::string path = "/many/Entry number " + std::to_string(i) + ".dat";
        ASSERT_EQ(f_unlink(fs, path.c_str()), FR_OK);
        want.erase(path);
    }
    // Renames: across directories, a directory to a new parent, case only.
    ASSERT_EQ(f_rename(fs, "/lib/size_1.bin", "/Deep/er/moved.bin"), FR_OK);
    want["/Deep/er/moved.bin"] = want["/lib/size_1.bin"];
    want.erase("/lib/size_1.bin");
    ASSERT_EQ(f_rename(fs, "/Deep/er/est", "/lib/est"), FR_OK);
    // Moving the directory changes the path of what lies below it, so the model's keys are
    // rewritten; 13 is the length of "/Deep/er/est/". Inserting into a map leaves `it` valid, and
    // erase returns the next element. A new key no longer has the old prefix, so meeting it later
    // does no harm.
    for (auto it = want.begin(); it != want.end();) {
        if (it->first.rfind("/Deep/er/est/", 0) == 0) {
            want["/lib/est/" + it->first.substr(13)] = it->second;
            it = want.erase(it);
        } else {
            ++it;
        }
    }
    // The volume ignores case when it looks up a name but stores it as given, while the map's keys
    // are case sensitive. The model therefore has to move the entry even for this rename.
    ASSERT_EQ(f_rename(fs, "/chunks.bin", "/CHUNKS.BIN"), FR_OK);
    want["/CHUNKS.BIN"] = want["/chunks.bin"];
    want.erase("/chunks.bin");
    ASSERT_EQ(f_mkdir(fs, "/gone"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/gone"), FR_OK);
    ASSERT_EQ(f_setlabel(fs, "MyDrive"), FR_OK);

    std::string dir = scratch_dir();
    std::string img = dir + "/volume.img";
    save(img, v.disk.dump());
    std::string report;
    EXPECT_EQ(sh("fsck.fat -n " + img, &report), 0) << report;
    auto files = mtools_extract(img);
    // The loop below finds files that are missing or differ; the equal count rules out extra ones,
    // such as a removed file that is still listed.
    EXPECT_EQ(files.size(), want.size());
    for (const auto &[path, content] : want) {
        auto it = files.find(path);
        ASSERT_NE(it, files.end()) << "mtools does not see " << path;
        EXPECT_TRUE(it->second == content) << path;
    }
    std::string out;
    EXPECT_EQ(sh("mlabel -i " + img + " -s ::", &out), 0);
    // Labels are stored in upper case, so "MyDrive" comes back as MYDRIVE.
    EXPECT_NE(out.find("Volume label is MYDRIVE"), std::string::npos) << out;
    // The moved directory's ".." now names its new parent.
    ASSERT_EQ(f_chdir(fs, "/lib/est/.."), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/lib");
}

// One disk size for each FAT type. The first element of the tuple becomes the test's suffix, so it
// may hold only characters that gtest allows in names.
INSTANTIATE_TEST_SUITE_P(Fat, Scenario,
                         ::testing::Values(std::make_tuple("fat12", 2880u, BYTE(FM_FAT | FM_SFD)),
                                           std::make_tuple("fat16", 16384u, BYTE(FM_FAT | FM_SFD)),
                                           std::make_tuple("fat32", 70000u, BYTE(FM_FAT32 | FM_SFD))),
                         [](const auto &info) { return std::string(std::get<0>(info.param)); });

// ---- names and renames ----

struct Small : ::testing::Test {
    // Each test gets its own new disk of 2880 sectors, formatted as FAT12 without a partition
    // table. The boot sector is therefore sector 0, and the root directory is a fixed area that
    // cannot grow.
    Volume v{2880};
    FATFS *fs = &v.fs;
    void SetUp() override { ASSERT_EQ(v.mkfs(FM_FAT | FM_SFD), FR_OK); }
    // walk descends into directories, so the result is the root's own names only while the root
    // holds no directory with content. The map makes the order alphabetical by path.
    std::vector<std::string> root_names() {
        std::map<std::string, Node> seen;
        EXPECT_EQ(walk(fs, "/", &seen), FR_OK);
        std::vector<std::string> names;
        for (auto &[path, node] : seen) {
            names.push_back(path);
        }
        return names;
    }
    // Counts the 32-byte entries in the raw sectors between dirbase and database, 16 to a sector.
    // A first byte of 0 means unused and 0xE5 removed; long-name entries and the volume label
    // count as used. It reads the disk, not the window, so changes must have been written out.
    int root_entries_used() {
        int used = 0;
        for (uint32_t s = v.fs.dirbase; s < v.fs.database; s++) {
            for (int i = 0; i < 16; i++) {
                uint8_t first = v.disk.data[s][32 * i];
                used += first != 0 && first != 0xE5;
            }
        }
        return used;
    }
    void check_clean() {
        std::string report;
        EXPECT_EQ(fsck(v.disk.dump(), &report), 0) << report;
    }
};

TEST_F(Small, RenameOntoItselfKeepsTheFile) {
    require_tools();
    struct Case {
        const char *created, *renamed_to, *listed;
    };
    // In "HELLOW~1.TXT" the new name is the short name the file already has. Looking it up finds
    // the file itself, which must not be taken for another file in the way.
    const Case cases[] = {
        {"/code.py", "/code.py", "/code.py"},
        {"/code.PY", "/code.py", "/code.py"},
        {"/code.py", "/CODE.PY", "/CODE.PY"},
        {"/Hello World.txt", "/hello world.TXT", "/hello world.TXT"},
        {"/Hello World.txt", "/HELLOW~1.TXT", "/HELLOW~1.TXT"},
        {"/readme", "/README", "/README"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.created) + " -> " + c.renamed_to);
        Bytes content = pattern(1234, 5);
        ASSERT_EQ(write_file(fs, c.created, content), FR_OK);
        ASSERT_EQ(f_rename(fs, c.created, c.renamed_to), FR_OK);
        // Exactly one name may be left: neither the old one beside the new one, nor none.
        EXPECT_EQ(root_names(), std::vector<std::string>{c.listed});
        Bytes got;
        ASSERT_EQ(read_file(fs, c.listed, &got), FR_OK);
        EXPECT_TRUE(got == content);
        // Empties the root for the next case, so that the short name ending in ~1 is free again.
        ASSERT_EQ(f_unlink(fs, c.listed), FR_OK);
    }
    check_clean();
}

TEST_F(Small, RenameRefusals) {
    ASSERT_EQ(write_file(fs, "/a.txt", pattern(10, 1)), FR_OK);
    ASSERT_EQ(write_file(fs, "/b.txt", pattern(20, 2)), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/d"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/d/e"), FR_OK);
    // Names are compared without regard to case, so "/B.TXT" is the existing "/b.txt".
    EXPECT_EQ(f_rename(fs, "/a.txt", "/B.TXT"), FR_EXIST);
    // A directory moved below itself would be cut off from the root and form a loop.
    EXPECT_EQ(f_rename(fs, "/d", "/d/e/f"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(fs, "/d", "/d/x"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(fs, "/missing", "/x"), FR_NO_FILE);
    EXPECT_EQ(f_rename(fs, "/a.txt", "/nodir/x"), FR_NO_PATH);
    EXPECT_EQ(f_rename(fs, "/", "/x"), FR_INVALID_NAME);
    Bytes got;
    ASSERT_EQ(read_file(fs, "/b.txt", &got), FR_OK);
    EXPECT_TRUE(got == pattern(20, 2));
}

TEST_F(Small, ChangesToAnOpenFilesEntryNeverLeaveItWritingElsewhere) {
    UINT n;
    // Removed while open: the file is cut off, and a file made in its place
    // keeps its own entry and clusters.
    FIL log;
    ASSERT_EQ(f_open(fs, &log, "/log.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&log, pattern(3000, 1).data(), 3000, &n), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/log.txt"), FR_OK);
    // The removal freed the entry and clusters of log.txt, so the new file may receive the very
    // ones that `log` still remembers.
    ASSERT_EQ(write_file(fs, "/new.txt", pattern(2000, 2)), FR_OK);
    EXPECT_EQ(f_write(&log, "more", 4, &n), FR_NO_FILE);
    EXPECT_EQ(f_sync(&log), FR_NO_FILE);
    // f_sync reports the missing file, but closing succeeds: a file that is cut off can still be
    // let go.
    EXPECT_EQ(f_close(&log), FR_OK);
    Bytes got;
    ASSERT_EQ(read_file(fs, "/new.txt", &got), FR_OK);
    EXPECT_EQ(got, pattern(2000, 2));
    EXPECT_EQ(f_stat(fs, "/log.txt", nullptr), FR_NO_FILE);

    // Renamed while open (to another directory, and in another case): the
    // open file's writes land in the renamed file.
    ASSERT_EQ(f_mkdir(fs, "/d"), FR_OK);
    ASSERT_EQ(f_open(fs, &log, "/a.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&log, "one ", 4, &n), FR_OK);
    // The entry moves to another directory while `log` is open, so the open file must follow it;
    // closing later writes the size into the entry.
    ASSERT_EQ(f_rename(fs, "/a.txt", "/d/b.txt"), FR_OK);
    ASSERT_EQ(f_rename(fs, "/d/b.txt", "/d/B.TXT"), FR_OK);
    ASSERT_EQ(write_file(fs, "/filler.txt", pattern(700, 3)), FR_OK);  // takes the freed slot
    ASSERT_EQ(f_write(&log, "two", 3, &n), FR_OK);
    ASSERT_EQ(f_close(&log), FR_OK);
    ASSERT_EQ(read_file(fs, "/d/B.TXT", &got), FR_OK);
    EXPECT_EQ(std::string(got.begin(), got.end()), "one two");
    ASSERT_EQ(read_file(fs, "/filler.txt", &got), FR_OK);
    EXPECT_EQ(got, pattern(700, 3));

    // Opened again: readers share it; a new writer takes over from the old
    // one, whose writes so far are kept; truncating cuts off every opening.
    FIL first, reader, second, third;
    ASSERT_EQ(f_open(fs, &first, "/w.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&first, "first ", 6, &n), FR_OK);
    // Puts the first 6 bytes and the size on the disk, so the reader opened next finds a file with
    // content.
    ASSERT_EQ(f_sync(&first), FR_OK);
    ASSERT_EQ(f_open(fs, &reader, "/w.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_open(fs, &second, "/w.txt", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_write(&first, "lost", 4, &n), FR_DENIED);
    EXPECT_EQ(f_size(&second), 6u) << "the first writer was written back before the second opened";
    ASSERT_EQ(f_write(&second, "second", 6, &n), FR_OK);
    ASSERT_EQ(f_close(&second), FR_OK);
    // Filled with zeros, so the 5 bytes read below are already a terminated string.
    char text[16] = {};
    ASSERT_EQ(f_read(&reader, text, 5, &n), FR_OK);
    EXPECT_STREQ(text, "first");
    // Creating anew frees the old clusters. The reader must be refused from then on, or it would
    // read clusters that may belong to another file.
    ASSERT_EQ(f_open(fs, &third, "/w.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_read(&reader, text, 1, &n), FR_NO_FILE);
    ASSERT_EQ(f_close(&third), FR_OK);
    for (FIL *f : {&first, &reader}) {
        EXPECT_EQ(f_close(f), FR_OK);
    }
    std::string report;
    EXPECT_EQ(fsck(v.disk.dump(), &report), 0) << report;
}

TEST(Volume, ForgetRereadsWhatAnotherWriterChanged) {
    // Two mounts of one disk take turns, as Python and a USB host do: what
    // the first remembers of free space must not outlive the second's writes.
    Volume python(257);
    python.disk.synth_mbr = true;
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&python.fs, FM_ANY, 0, work, sizeof work), FR_OK);
    // 221 clusters are the whole volume of this geometry, so the module now remembers that nothing
    // is free.
    ASSERT_EQ(write_file(&python.fs, "/fill.bin", pattern(221 * 512, 5)), FR_OK);
    // Starts at 1, so a call that returned without setting it would not pass for a full volume.
    DWORD free_clusters = 1;
    ASSERT_EQ(f_getfree(&python.fs, &free_clusters), FR_OK);
    ASSERT_EQ(free_clusters, 0u);

    // A second FATFS on the same RamDisk: its changes reach the disk, but python.fs does not learn
    // of them.
    FATFS host{};
    host.drv = &python.disk;
    ASSERT_EQ(f_mount(&host), FR_OK);
    ASSERT_EQ(f_unlink(&host, "/fill.bin"), FR_OK);
    ASSERT_EQ(write_file(&host, "/host.txt", pattern(3000, 6)), FR_OK);

    // Without this call the first mount would go on with its old free count and an old copy of a
    // sector.
    ASSERT_EQ(f_forget(&python.fs), FR_OK);
    ASSERT_EQ(f_getfree(&python.fs, &free_clusters), FR_OK);
    // 3000 bytes take 6 clusters of 512, and 221 less 6 is 215.
    EXPECT_EQ(free_clusters, 215u);
    ASSERT_EQ(write_file(&python.fs, "/python.txt", pattern(5000, 7)), FR_OK) << "the volume is no longer full";
    Bytes got;
    ASSERT_EQ(read_file(&python.fs, "/host.txt", &got), FR_OK);
    EXPECT_EQ(got, pattern(3000, 6)) << "nothing allocated over the host's clusters";
    std::string report;
    EXPECT_EQ(fsck(python.disk.dump(1), &report), 0) << report;
}

TEST_F(Small, RenameInAFullDirectoryKeepsTheOldName) {
    // Fill the fixed root with single-entry names, then ask for a name that
    // needs a long-name entry as well: there is no room, and nothing is lost.
    int made = 0;
    for (;; made++) {
        char name[16];
        // Five characters, a dot and three more fit the 8.3 form in upper case, so each file takes
        // exactly one root entry.
        std::snprintf(name, sizeof name, "/F%04d.TXT", made);
        FRESULT res = write_file(fs, name, {});
        if (res != FR_OK) {
            EXPECT_EQ(res, FR_DENIED);
            break;
        }
    }
    // The loop ends at the first refusal, so `made` counts the files that fit: one for each of the
    // 512 root entries.
    EXPECT_EQ(made, 512);
    EXPECT_EQ(f_rename(fs, "/F0001.TXT", "/A much longer name.txt"), FR_DENIED);
    // Mixed case inside the extension cannot be kept in the short entry and needs a long-name
    // entry too. Even with the old entry given up there would be room for one entry, not two.
    EXPECT_EQ(f_rename(fs, "/F0002.TXT", "/f0002.Txt"), FR_DENIED);
    EXPECT_EQ(f_stat(fs, "/F0001.TXT", nullptr), FR_OK);
    EXPECT_EQ(f_stat(fs, "/F0002.TXT", nullptr), FR_OK);
    EXPECT_EQ(f_rename(fs, "/F0003.TXT", "/f0003.txt"), FR_OK); // fits in one entry
    EXPECT_EQ(root_entries_used(), 512);
}

TEST_F(Small, ShortNames) {
    struct Case {
        const char *name, *short_name;
        int entries;
    };
    // A name that is 8.3 and has one case in each part fits in a single entry, so "code.py" takes
    // 1 and "Makefile" takes 2. The files stay on the volume, so the order matters:
    // "settings.tomb" gets ~2 because "settings.toml" already has SETTIN~1.TOM.
    const Case cases[] = {
        {"code.py", "CODE.PY", 1},          {"README", "README", 1},
        {"Makefile", "MAKEFILE", 2},        {"settings.toml", "SETTIN~1.TOM", 2},
        {"settings.tomb", "SETTIN~2.TOM", 2}, {".Trashes", "TRASHE~1", 2},
        {"a+b=c.txt", "A_B_C~1.TXT", 2},    {"two.dots.txt", "TWODOT~1.TXT", 2},
        {"é.txt", "\xc3\x89.TXT", 2},      {"x.tar.gz", "XTAR~1.GZ", 2},
    };
    int used = 0;
    for (const Case &c : cases) {
        ASSERT_EQ(write_file(fs, std::string("/") + c.name, {}), FR_OK) << c.name;
        FILINFO info;
        ASSERT_EQ(f_stat(fs, (std::string("/") + c.name).c_str(), &info), FR_OK);
        EXPECT_STREQ(info.altname, c.short_name) << c.name;
        EXPECT_STREQ(info.fname, c.name);
        used += c.entries;
        // Compared with the running total after each file, so a wrong entry count shows up at the
        // name that caused it.
        EXPECT_EQ(root_entries_used(), used) << c.name;
    }
}

TEST_F(Small, NumericTailsStayUnique) {
    // Four plain tails, then tails with a hash of the long name in the base.
    std::set<std::string> seen;
    // The twelve names begin alike and would all shorten to HOLIDA, so only the tail or the hash
    // can tell them apart.
    for (int i = 1; i <= 12; i++) {
        std::string path = "/Holiday photo " + std::to_string(i) + ".jpeg";
        ASSERT_EQ(write_file(fs, path, {}), FR_OK);
        FILINFO info;
        ASSERT_EQ(f_stat(fs, path.c_str(), &info), FR_OK);
        std::string alt = info.altname;
        // insert reports false for a short name that was seen before.
        EXPECT_TRUE(seen.insert(alt).second) << alt;
        if (i <= 4) {
            EXPECT_EQ(alt, "HOLIDA~" + std::to_string(i) + ".JPE");
        } else {
            // The form is two letters of the name, four characters of hash and then "~1", so the
            // tail starts at index 6.
            EXPECT_EQ(alt.substr(0, 2), "HO");
            EXPECT_EQ(alt.substr(6), "~1.JPE");
        }
    }
    require_tools();
    check_clean();
}

TEST_F(Small, InvalidNames) {
    // The last strings are broken UTF-8: a stray byte, a slash in two bytes instead of one, and
    // half of a surrogate pair. The final one has 256 characters, one more than a name may have.
    const std::string bad[] = {"/a*b", "/a?b", "/a:b", "/a<b", "/a>b", "/a|b", "/a\\b", "/a\"b",
                               "/tab\there", "/...", "/bad\xff utf8", "/overlong \xc0\xaf",
                               "/surrogate \xed\xa0\x80", "/" + std::string(256, 'x')};
    for (const auto &name : bad) {
        FIL f;
        EXPECT_EQ(f_open(fs, &f, name.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << name;
        EXPECT_EQ(f_mkdir(fs, name.c_str()), FR_INVALID_NAME) << name;
    }
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "/", FA_READ), FR_INVALID_NAME);
    // Trailing dots and spaces are not part of a name; 255 units is the limit.
    ASSERT_EQ(write_file(fs, "/name. .", pattern(3, 1)), FR_OK);
    EXPECT_EQ(f_stat(fs, "/name", nullptr), FR_OK);
    ASSERT_EQ(write_file(fs, "/" + std::string(255, 'y'), {}), FR_OK);
    // The limit counts UTF-16 units, not bytes: the four-byte character takes two units, so 253
    // and 2 make exactly 255. With 254 before it, as tried at the end, the name has 256 and is
    // refused.
    std::string four_byte = "/" + std::string(253, 'z') + "\xf0\x9f\x98\x80"; // 253 + a surrogate pair
    ASSERT_EQ(write_file(fs, four_byte, {}), FR_OK);
    FILINFO info;
    ASSERT_EQ(f_stat(fs, four_byte.c_str(), &info), FR_OK);
    EXPECT_EQ(std::string("/") + info.fname, four_byte);
    EXPECT_EQ(write_file(fs, "/" + std::string(254, 'z') + "\xf0\x9f\x98\x80", {}), FR_INVALID_NAME);
}

TEST_F(Small, DirectoriesAndTheCurrentDirectory) {
    ASSERT_EQ(f_mkdir(fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/a/Long Directory Name"), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "/A"), FR_EXIST);
    EXPECT_EQ(f_mkdir(fs, "/x/y"), FR_NO_PATH);
    ASSERT_EQ(write_file(fs, "/a/Long Directory Name/f.txt", pattern(4, 4)), FR_OK);
    // A directory that still has entries is not removed; its content would be lost with it.
    EXPECT_EQ(f_unlink(fs, "/a"), FR_DENIED);

    char cwd[97];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // A path without a leading slash starts at the current directory. The lookup ignores case, but
    // f_getcwd gives the names as they are stored.
    ASSERT_EQ(f_chdir(fs, "a/long directory name"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a/Long Directory Name");
    // The path has 22 characters and a terminator, so 10 bytes are too few and the call fails
    // instead of cutting it short.
    EXPECT_EQ(f_getcwd(fs, cwd, 10), FR_NOT_ENOUGH_CORE);
    Bytes got;
    EXPECT_EQ(read_file(fs, "f.txt", &got), FR_OK);
    EXPECT_EQ(read_file(fs, "./../Long Directory Name/./f.txt", &got), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/a/Long Directory Name"), FR_DENIED) << "not the current directory";
    ASSERT_EQ(f_chdir(fs, "../../../.."), FR_OK); // ".." at the root stays there
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(f_chdir(fs, "/a/Long Directory Name/f.txt"), FR_NO_PATH);

    FIL f;
    DIR d;
    // A directory is no file to f_open, and a file is no directory to f_opendir or f_chdir; the
    // result codes differ accordingly.
    EXPECT_EQ(f_open(fs, &f, "/a", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_opendir(fs, &d, "/a/Long Directory Name/f.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(fs, &d, "/nothing"), FR_NO_PATH);
    FILINFO info;
    ASSERT_EQ(f_stat(fs, "/a", &info), FR_OK);
    EXPECT_TRUE(info.fattrib & AM_DIR);
    // The root has no directory entry of its own, so there is nothing to report about it.
    EXPECT_EQ(f_stat(fs, "/", &info), FR_INVALID_NAME);
}

// ---- the volume and the device ----

TEST_F(Small, WriteProtectionIsAskedEveryTime) {
    ASSERT_EQ(write_file(fs, "/keep.txt", pattern(100, 1)), FR_OK);
    // Opened before the protection is switched on, to show that a write through an open file asks
    // the disk again.
    FIL open_for_write;
    ASSERT_EQ(f_open(fs, &open_for_write, "/w.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    v.disk.write_protected = true;
    FIL f;
    UINT n;
    EXPECT_EQ(f_open(fs, &f, "/new.txt", FA_WRITE | FA_CREATE_NEW), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(fs, &f, "/keep.txt", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_write(&open_for_write, "x", 1, &n), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "/d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/keep.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(fs, "/keep.txt", "/k.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    FILINFO times = {};
    EXPECT_EQ(f_utime(fs, "/keep.txt", &times), FR_WRITE_PROTECTED);
    Bytes got;
    // Protection stops changes only; reading goes on as before.
    EXPECT_EQ(read_file(fs, "/keep.txt", &got), FR_OK);
    v.disk.write_protected = false;
    // The same open file works again once the protection is gone, so the refused write must not
    // leave a lasting error in it.
    EXPECT_EQ(f_write(&open_for_write, "x", 1, &n), FR_OK);
    EXPECT_EQ(f_close(&open_for_write), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "/d"), FR_OK);
}

TEST(Volume, FullVolume) {
    require_tools();
    Volume v(257);
    v.disk.synth_mbr = true;
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_OK);
    // More than the 113152 bytes the volume can hold, so the write has to stop partway.
    Bytes big = pattern(200000, 3);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT n = 0;
    ASSERT_EQ(f_write(&f, big.data(), UINT(big.size()), &n), FR_OK);
    EXPECT_EQ(n, 221u * 512) << "a short count reports the full volume";
    ASSERT_EQ(f_close(&f), FR_OK);
    DWORD free_clusters = 1;
    ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
    EXPECT_EQ(free_clusters, 0u);
    // A directory needs a cluster for its "." and ".." entries, and none is left.
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_DENIED);
    ASSERT_EQ(write_file(&v.fs, "/empty", {}), FR_OK); // an entry needs no cluster
    ASSERT_EQ(f_open(&v.fs, &f, "/big.bin", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
    // The 1000 bytes that remain take 2 clusters of 512, so 219 of 221 are free again.
    EXPECT_EQ(free_clusters, 219u);
    Bytes got;
    ASSERT_EQ(read_file(&v.fs, "/big.bin", &got), FR_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()) && got.size() == 1000);
    std::string report;
    EXPECT_EQ(fsck(v.disk.dump(1), &report), 0) << report;
}

TEST_F(Small, CaseFoldingBeyondAscii) {
    // The pairs go beyond a fixed distance between cases: ÿ and Ÿ lie far apart in Unicode, and
    // the final sigma ς must match the same capital Σ as σ does.
    const char *pairs[][2] = {
        {"/łódź.txt", "/ŁÓDŹ.TXT"}, {"/ÿes", "/ŸES"},      {"/σοφία ς", "/ΣΟΦΊΑ Σ"},
        {"/привет", "/ПРИВЕТ"},     {"/ёж", "/ЁЖ"},        {"/ｆｕｌｌ", "/ＦＵＬＬ"},
    };
    for (auto &p : pairs) {
        ASSERT_EQ(write_file(fs, p[0], pattern(3, 3)), FR_OK) << p[0];
        EXPECT_EQ(f_stat(fs, p[1], nullptr), FR_OK) << p[1];
        // Creating must fold case in the same way as looking up, or two names that differ only in
        // case could stand side by side.
        EXPECT_EQ(f_mkdir(fs, p[1]), FR_EXIST) << p[1];
    }
}

TEST_F(Small, WholeSectorTransfersSeeTheWindow) {
    Bytes content = pattern(4096, 9);
    ASSERT_EQ(write_file(fs, "/w.bin", content), FR_OK);
    FIL f;
    UINT n;
    ASSERT_EQ(f_open(fs, &f, "/w.bin", FA_READ | FA_WRITE), FR_OK);
    // A partial write leaves sector 1 of the file changed in the window
    // only; a whole-sector read across it must return the change.
    ASSERT_EQ(f_lseek(&f, 600), FR_OK);
    ASSERT_EQ(f_write(&f, "PARTIAL", 7, &n), FR_OK);
    std::memcpy(content.data() + 600, "PARTIAL", 7);
    Bytes got(2048);
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    ASSERT_EQ(f_read(&f, got.data(), 2048, &n), FR_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    // The window now holds a clean copy of a sector that a whole-sector
    // write replaces; a partial read afterwards must not see the old copy.
    ASSERT_EQ(f_lseek(&f, 10), FR_OK);
    ASSERT_EQ(f_read(&f, got.data(), 5, &n), FR_OK);
    Bytes fresh = pattern(1024, 77);
    // 1024 bytes from offset 0 are two whole sectors, the first of which the short read has just
    // brought into the window.
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    ASSERT_EQ(f_write(&f, fresh.data(), 1024, &n), FR_OK);
    std::copy(fresh.begin(), fresh.end(), content.begin());
    ASSERT_EQ(f_lseek(&f, 10), FR_OK);
    ASSERT_EQ(f_read(&f, got.data(), 5, &n), FR_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 5, content.begin() + 10));
    // Cut to nothing, then write again from the start.
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    // Cutting at position 0 gives up the whole cluster chain, so the next write must allocate a
    // first cluster again.
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_write(&f, "again", 5, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(read_file(fs, "/w.bin", &got), FR_OK);
    EXPECT_EQ(got, Bytes({'a', 'g', 'a', 'i', 'n'}));
    require_tools();
    check_clean();
}

TEST_F(Small, ReadOnlyFiles) {
    ASSERT_EQ(write_file(fs, "/ro.txt", pattern(10, 1)), FR_OK);
    // The third argument is the new value and the fourth the mask of bits to change; the call
    // further down clears the bit with 0 and the same mask.
    ASSERT_EQ(f_chmod(fs, "/ro.txt", AM_RDO, AM_RDO), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "/ro.txt", FA_WRITE), FR_DENIED);
    EXPECT_EQ(f_open(fs, &f, "/ro.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_unlink(fs, "/ro.txt"), FR_DENIED);
    // FA_OPEN_ALWAYS creates a file only when there is none, so for an existing one it is a plain
    // open for reading.
    ASSERT_EQ(f_open(fs, &f, "/ro.txt", FA_READ | FA_OPEN_ALWAYS), FR_OK);
    UINT n;
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    EXPECT_EQ(f_close(&f), FR_OK);
    // Renaming is allowed on a read-only file, and the attribute must move to the new entry with
    // it.
    EXPECT_EQ(f_rename(fs, "/ro.txt", "/still read-only.txt"), FR_OK);
    FILINFO info;
    ASSERT_EQ(f_stat(fs, "/still read-only.txt", &info), FR_OK);
    EXPECT_TRUE(info.fattrib & AM_RDO);
    ASSERT_EQ(f_chmod(fs, "/still read-only.txt", 0, AM_RDO), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/still read-only.txt"), FR_OK);
}

TEST_F(Small, TimestampsComeFromTheHook) {
    // The clock value is shared by the tests, so it is kept here and put back at the end.
    uint32_t saved = ramdisk_fattime;
    // The FAT format packs the date into the upper 16 bits and the time into the lower ones, with
    // the year counted from 1980 and seconds in steps of two. This is 2031-12-24 23:59:58, the 29
    // standing for 58 seconds.
    ramdisk_fattime = (uint32_t(2031 - 1980) << 25) | (12u << 21) | (24u << 16) | (23u << 11) | (59u << 5) | 29;
    ASSERT_EQ(write_file(fs, "/t.txt", pattern(5, 5)), FR_OK);
    FILINFO info;
    ASSERT_EQ(f_stat(fs, "/t.txt", &info), FR_OK);
    EXPECT_EQ(info.fdate, ramdisk_fattime >> 16);
    EXPECT_EQ(info.ftime, ramdisk_fattime & 0xFFFF);
    FILINFO when = {};
    when.fdate = (20 << 9) | (1 << 5) | 1; // 2000-01-01
    when.ftime = 0;
    ASSERT_EQ(f_utime(fs, "/t.txt", &when), FR_OK);
    ASSERT_EQ(f_stat(fs, "/t.txt", &info), FR_OK);
    EXPECT_EQ(info.fdate, when.fdate);
    EXPECT_EQ(info.ftime, 0);
    ramdisk_fattime = saved;
}

TEST_F(Small, LabelRules) {
    char label[34];
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    ASSERT_EQ(f_setlabel(fs, "korvane"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "KORVANE");
    ASSERT_EQ(f_setlabel(fs, "Two Words"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TWO WORDS");
    // "TWELVE CHARS" has 12 characters, one more than a label can hold; the others contain a
    // character, a leading space or a byte that labels do not allow.
    for (const char *bad : {"TWELVE CHARS", "A.B", "A/B", "A*B", " LEAD", "\xff"}) {
        EXPECT_EQ(f_setlabel(fs, bad), FR_INVALID_NAME) << bad;
    }
    // Two labels were set, but the second replaced the first in its entry, and the refused ones
    // left nothing behind.
    EXPECT_EQ(root_entries_used(), 1);
    ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
    EXPECT_EQ(root_entries_used(), 0);
    // Removing the label takes its root entry away, and the boot sector gets the standard text for
    // an unnamed volume.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.disk.data[0].data() + 43), 11), "NO NAME    ");
    require_tools();
    check_clean();
}

TEST_F(Small, HostWritesIntoTheWindowAreSeen) {
    // The mass-storage side writes the sector the window holds and patches
    // the window as well; the next read through the window sees the change.
    ASSERT_EQ(write_file(fs, "/w.txt", pattern(100, 1)), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "/w.txt", FA_READ), FR_OK);
    uint8_t first[10];
    UINT n;
    ASSERT_EQ(f_read(&f, first, sizeof first, &n), FR_OK);
    // The short read left the file's data sector in the window; the simulated host now changes
    // that same sector.
    LBA_t held = v.fs.winsect;
    ASSERT_NE(held, 0xFFFFFFFFu);
    uint8_t host[512];
    v.disk.read_sector(held, host);
    // The next read starts at offset 10, where the first one stopped, and its 20 bytes are exactly
    // the ones changed here.
    std::memset(host + 10, 'H', 20);
    ASSERT_EQ(disk_write(&v.disk, host, held, 1), RES_OK);
    // Changing the disk alone would not be enough: the next read is served from the window, which
    // would still hold the old bytes.
    std::memcpy(v.fs.win, host, 512);
    uint8_t next[20];
    ASSERT_EQ(f_read(&f, next, sizeof next, &n), FR_OK);
    EXPECT_EQ(Bytes(next, next + 20), Bytes(20, 'H'));
    f_close(&f);
}

TEST(Volume, DeviceRefusals) {
    Volume v(2880);
    ASSERT_EQ(v.mkfs(FM_FAT | FM_SFD), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/a", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Mounting again makes files opened before it invalid, as their remembered positions may no
    // longer fit the volume.
    ASSERT_EQ(v.mount(), FR_OK);
    UINT n;
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_INVALID_OBJECT) << "a file from before the remount";
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    EXPECT_EQ(f_open(&v.fs, &f, "/a", FA_READ), FR_NOT_ENABLED);
    // The module works with sectors of 512 bytes, so another size is refused both when mounting
    // and when formatting.
    v.disk.sector_size = 4096;
    EXPECT_EQ(v.mount(), FR_DISK_ERR);
    EXPECT_EQ(v.mkfs(FM_ANY), FR_DISK_ERR);
    v.disk.sector_size = 512;
    v.disk.write_protected = true;
    EXPECT_EQ(v.mkfs(FM_ANY), FR_WRITE_PROTECTED);
}

TEST(Volume, RenameSurvivesACutAnywhere) {
    // The disk stops answering at every point of a rename in turn (a power
    // cut): after a fresh mount the file is there, under one name or the
    // other, with its content.
    Bytes content = pattern(2000, 8);
    // Each round builds the same volume anew and lets the rename have one more disk access, until
    // it gets through without a cut.
    for (long cut = 0;; cut++) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " disk accesses");
        Volume v(2880);
        ASSERT_EQ(v.mkfs(FM_FAT | FM_SFD), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "/from"), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "/to"), FR_OK);
        // 14 single entries with "." and ".." make the 16 of one sector, so the new name needs
        // space beyond it and the rename has more steps that can be cut.
        for (int i = 0; i < 14; i++) { // fill the first sector of /to
            ASSERT_EQ(write_file(&v.fs, "/to/f" + std::to_string(i), {}), FR_OK);
        }
        ASSERT_EQ(write_file(&v.fs, "/from/A long file name.txt", content), FR_OK);
        // Set only after the preparation, so the countdown covers the rename's own accesses.
        v.disk.fail_countdown = cut;
        FRESULT res = f_rename(&v.fs, "/from/A long file name.txt", "/to/Another long file name.txt");
        // A count still above 0 means the rename ended before its allowance was used up, so no
        // access failed.
        bool finished = v.disk.fail_countdown > 0;
        // -1 turns the failures off, as when the power is back, so the check itself can read the
        // disk.
        v.disk.fail_countdown = -1;
        // A new FATFS knows nothing of the interrupted rename; only what is on the disk counts.
        FATFS again{};
        again.drv = &v.disk;
        ASSERT_EQ(f_mount(&again), FR_OK);
        Bytes got;
        // After a cut either name may be the one that works. If the old one cannot be read, the
        // new one must be.
        FRESULT old_name = read_file(&again, "/from/A long file name.txt", &got);
        if (old_name != FR_OK) {
            ASSERT_EQ(read_file(&again, "/to/Another long file name.txt", &got), FR_OK);
        }
        EXPECT_TRUE(got == content);
        if (finished) {
            EXPECT_EQ(res, FR_OK);
            EXPECT_NE(old_name, FR_OK);
            EXPECT_GT(cut, 5) << "the rename needs several disk accesses";
            break;
        }
    }
}

TEST(Volume, DiskFailuresAtEveryStep) {
    // Let the n-th disk access fail, for every n the scenario reaches: each
    // call returns, and the module reports the failure.
    for (long fail_at = 0;; fail_at++) {
        Volume v(2880);
        // Set before formatting, so the accesses of f_mkfs are among those that fail.
        v.disk.fail_countdown = fail_at;
        bool failed = false;
        // Remembers a failure for good: a later call that succeeds does not clear it.
        auto step = [&](FRESULT res) { failed = failed || res != FR_OK; };
        step(v.mkfs(FM_FAT | FM_SFD));
        if (!failed) {
            // After a failure the remaining steps still run, which shows that they return on a
            // volume whose disk has failed and whose earlier steps may be missing.
            step(f_mkdir(&v.fs, "/dir"));
            step(write_file(&v.fs, "/dir/A long file name.txt", pattern(3000, 1)));
            step(f_rename(&v.fs, "/dir/A long file name.txt", "/moved.txt"));
            Bytes got;
            step(read_file(&v.fs, "/moved.txt", &got));
            step(f_unlink(&v.fs, "/moved.txt"));
            step(f_setlabel(&v.fs, "FAILS"));
        }
        // The first round without a reported error ends the loop. A failure that went unreported
        // would end it as well, and the check on fail_at catches that for a count of 20 or less.
        if (!failed) {
            EXPECT_GT(fail_at, 20);
            break;
        }
    }
}

} // namespace
