// Reading volumes that other tools made, and damaged volumes.
//
// The images are built at test time by mkfs.fat and mtools from one tree
// description, for each FAT type and for a partitioned drive; our module must
// list exactly that tree and read back every byte. The damaged volumes start
// from a good image and break one structure each; every call on them must
// return (an error where the damage is met), never hang or touch memory
// outside the volume.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/lib/fat/fat_test_util.h"

using namespace fat_test;

namespace {

struct Action {
    enum Kind { Dir, File, Delete } kind;
    std::string path;
    uint32_t size = 0;
};

struct ImageCase {
    const char *name;
    int fat_bits;
    uint32_t sectors;
    int cluster_sectors;
    bool partitioned; // behind a partition table at sector 0, volume from sector 1
};

std::vector<Action> tree_actions(uint32_t cluster) {
    std::vector<Action> a = {
        {Action::File, "/readme.txt", 100},
        {Action::File, "/MixedCase.Py", cluster},
        {Action::File, "/empty.dat", 0},
        {Action::File, "/A Very Long File Name With Spaces, More Than 13 Characters.text", 3000},
        {Action::File, "/Ünïcødé ñame.txt", 10},
        {Action::File, "/" + std::string(200, 'x') + ".longest-name.txt", 77},
        {Action::Dir, "/docs"},
        {Action::Dir, "/docs/nested"},
        {Action::Dir, "/docs/nested/deeper"},
        {Action::File, "/docs/nested/deeper/leaf.bin", 5000},
        {Action::File, "/docs/UPPER.TXT", 1},
        // Three files in a row, the middle one deleted: the next large file
        // fills its gap first and continues after the third.
        {Action::File, "/frag_a", 3 * cluster},
        {Action::File, "/frag_b", 2 * cluster},
        {Action::File, "/frag_c", 3 * cluster},
        {Action::Delete, "/frag_b"},
        {Action::File, "/fragmented.bin", 6 * cluster + 17},
        {Action::Dir, "/many"},
    };
    for (int i = 0; i < 40; i++) {
        a.push_back({Action::File, "/many/file_" + std::to_string(i) + ".txt", uint32_t(i * 37)});
    }
    return a;
}

class ToolImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ToolImages, ListAndReadBackExactly) {
    require_tools();
    const ImageCase &c = GetParam();
    std::string dir = scratch_dir();
    std::string img = dir + "/volume.img";
    uint32_t volume_sectors = c.partitioned ? c.sectors - 1 : c.sectors;
    ASSERT_EQ(sh("truncate -s " + std::to_string(uint64_t(volume_sectors) * 512) + " " + img + " && mkfs.fat -F "
                 + std::to_string(c.fat_bits) + " -s " + std::to_string(c.cluster_sectors)
                 + " -n TESTVOL -i 1234ABCD " + (c.partitioned ? "-h 1 " : "") + img),
              0);
    uint32_t cluster = 512 * c.cluster_sectors;
    std::map<std::string, Bytes> files;
    std::map<std::string, Node> expected;
    uint32_t seed = 1;
    for (const Action &a : tree_actions(cluster)) {
        std::string target = quote("::" + a.path);
        if (a.kind == Action::Dir) {
            ASSERT_EQ(sh("mmd -i " + img + " " + target), 0) << a.path;
            expected[a.path] = Node{true, 0, 0};
        } else if (a.kind == Action::File) {
            files[a.path] = pattern(a.size, seed++);
            save(dir + "/content", files[a.path]);
            ASSERT_EQ(sh("mcopy -i " + img + " " + dir + "/content " + target), 0) << a.path;
            expected[a.path] = Node{false, a.size, 0};
        } else {
            ASSERT_EQ(sh("mdel -i " + img + " " + target), 0);
            if (c.fat_bits == 32) {
                // mtools allocates after the FSINFO hint: point it back at the
                // start so that the gap is reused.
                Bytes image = load(img);
                uint32_t fsinfo = 512 * (image[48] | image[49] << 8);
                std::memset(image.data() + fsinfo + 492, 0xFF, 4);
                save(img, image);
            }
            files.erase(a.path);
            expected.erase(a.path);
        }
    }
    std::string listing;
    ASSERT_EQ(sh("mdir -i " + img + " ::/", &listing), 0);
    size_t free_at = listing.rfind(" bytes free");
    ASSERT_NE(free_at, std::string::npos) << listing;
    size_t line = listing.rfind('\n', free_at);
    std::string digits;
    for (size_t i = line + 1; i < free_at; i++) {
        if (listing[i] >= '0' && listing[i] <= '9') {
            digits += listing[i];
        }
    }

    Volume v(c.sectors);
    v.disk.synth_mbr = c.partitioned;
    v.disk.load(load(img), c.partitioned ? 1 : 0);
    ASSERT_EQ(v.mount(), FR_OK);
    EXPECT_EQ(v.fs.fs_type, c.fat_bits == 12 ? FS_FAT12 : c.fat_bits == 16 ? FS_FAT16 : FS_FAT32);
    EXPECT_EQ(v.fs.volbase, c.partitioned ? 1u : 0u);

    std::map<std::string, Node> seen;
    ASSERT_EQ(walk(&v.fs, "/", &seen), FR_OK);
    ASSERT_EQ(seen.size(), expected.size());
    for (const auto &[path, node] : expected) {
        auto it = seen.find(path);
        ASSERT_NE(it, seen.end()) << "missing " << path;
        EXPECT_EQ(it->second.dir, node.dir) << path;
        EXPECT_EQ(it->second.size, node.size) << path;
    }
    for (const auto &[path, content] : files) {
        Bytes got;
        ASSERT_EQ(read_file(&v.fs, path, &got), FR_OK) << path;
        EXPECT_TRUE(got == content) << path;
    }

    // The fragmented file really is in two pieces: its fast-seek map has two
    // runs. Reading it through the map, from the middle, gives the same bytes.
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/fragmented.bin", FA_READ), FR_OK);
    DWORD map[16] = {2};
    f.cltbl = map;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(map[0], 6u); // size word, two (length, cluster) pairs, closing zero
    map[0] = 16;
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    EXPECT_EQ(map[1], 2u); // the gap of frag_b
    const Bytes &frag = files["/fragmented.bin"];
    ASSERT_EQ(f_lseek(&f, 2 * cluster + 5), FR_OK);
    Bytes tail(frag.size() - (2 * cluster + 5));
    UINT n = 0;
    ASSERT_EQ(f_read(&f, tail.data(), UINT(tail.size()), &n), FR_OK);
    EXPECT_EQ(n, tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), frag.begin() + 2 * cluster + 5));
    f_close(&f);

    // Lookups ignore case, and short names work as well as long ones.
    FILINFO info;
    EXPECT_EQ(f_stat(&v.fs, "/DOCS/Nested/DEEPER/LEAF.BIN", &info), FR_OK);
    EXPECT_STREQ(info.fname, "leaf.bin");
    EXPECT_EQ(f_stat(&v.fs, "/ÜNÏCØDÉ ÑAME.TXT", &info), FR_OK);
    EXPECT_STREQ(info.fname, "Ünïcødé ñame.txt");
    EXPECT_EQ(f_stat(&v.fs, "/MIXEDC~1.PY", &info), FR_OK);
    EXPECT_STREQ(info.fname, "MixedCase.Py");

    char label[34];
    DWORD serial = 0;
    ASSERT_EQ(f_getlabel(&v.fs, label, &serial), FR_OK);
    EXPECT_STREQ(label, "TESTVOL");
    EXPECT_EQ(serial, 0x1234ABCDu);
    DWORD free_clusters = 0;
    ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
    EXPECT_EQ(std::to_string(uint64_t(free_clusters) * cluster), digits);
}

INSTANTIATE_TEST_SUITE_P(Fat, ToolImages,
                         ::testing::Values(ImageCase{"fat12", 12, 2880, 1, false},
                                           ImageCase{"fat16", 16, 32768, 2, false},
                                           ImageCase{"fat32", 32, 81920, 1, false},
                                           ImageCase{"fat12_partitioned", 12, 257, 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- damaged volumes ----

// A FAT16 volume made by our own mkfs, with two files and a directory.
struct Damaged : ::testing::Test {
    Volume v{8192};
    DWORD file_cluster = 0, dir_cluster = 0;
    Bytes content = pattern(5000, 7);

    void SetUp() override {
        ASSERT_EQ(v.mkfs(FM_FAT | FM_SFD), FR_OK);
        ASSERT_EQ(v.fs.fs_type, FS_FAT16);
        ASSERT_EQ(write_file(&v.fs, "/data.bin", content), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "/sub"), FR_OK);
        ASSERT_EQ(write_file(&v.fs, "/sub/inner.txt", pattern(10, 1)), FR_OK);
        file_cluster = cluster_of("DATA    BIN");
        dir_cluster = cluster_of("SUB        ");
        ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    }
    uint8_t *root_entry(const char *sfn) {
        for (uint32_t s = v.fs.dirbase; s < v.fs.database; s++) {
            auto &sector = v.disk.data[s];
            for (int i = 0; i < 16; i++) {
                if (std::memcmp(sector.data() + 32 * i, sfn, 11) == 0) {
                    return sector.data() + 32 * i;
                }
            }
        }
        return nullptr;
    }
    DWORD cluster_of(const char *sfn) {
        uint8_t *e = root_entry(sfn);
        return e ? DWORD(e[26] | e[27] << 8) : 0;
    }
    void set_fat(DWORD cluster, uint16_t value) {
        for (DWORD copy = 0; copy < 2; copy++) {
            auto &sector = v.disk.data[v.fs.fatbase + copy * v.fs.fsize + cluster / 256];
            sector[(cluster % 256) * 2] = uint8_t(value);
            sector[(cluster % 256) * 2 + 1] = uint8_t(value >> 8);
        }
    }
    uint8_t *boot() { return v.disk.data[0].data(); }
};

TEST_F(Damaged, BadBootRecordsAreNotMounted) {
    struct Patch {
        const char *what;
        unsigned offset;
        unsigned width;
        uint32_t value;
    };
    const Patch patches[] = {
        {"bytes per sector", 11, 2, 1024}, {"cluster size not a power of two", 13, 1, 3},
        {"cluster size 0", 13, 1, 0},      {"no reserved sector", 14, 2, 0},
        {"no FAT", 16, 1, 0},              {"three FATs", 16, 1, 3},
        {"root not whole sectors", 17, 2, 17}, {"no root on FAT16", 17, 2, 0},
        {"larger than the device", 19, 2, 9000}, {"FAT size 0", 22, 2, 0},
        {"FAT too small", 22, 2, 4},       {"no signature", 510, 2, 0},
        {"no jump", 0, 1, 0},
    };
    Bytes good(boot(), boot() + 512);
    for (const Patch &p : patches) {
        std::memcpy(boot(), good.data(), 512);
        for (unsigned i = 0; i < p.width; i++) {
            boot()[p.offset + i] = uint8_t(p.value >> (8 * i));
        }
        FRESULT res = v.mount();
        EXPECT_TRUE(res == FR_NO_FILESYSTEM) << p.what << ": " << int(res);
    }
    std::memcpy(boot(), good.data(), 512);
    EXPECT_EQ(v.mount(), FR_OK);
}

TEST_F(Damaged, PartitionOutsideTheDevice) {
    Volume p(64);
    auto table = ramdisk_partition_table(100, 50);
    p.disk.data[0] = table;
    EXPECT_EQ(p.mount(), FR_NO_FILESYSTEM);
    p.disk.data[0] = ramdisk_partition_table(1, 63); // inside, but blank
    EXPECT_EQ(p.mount(), FR_NO_FILESYSTEM);
}

TEST_F(Damaged, LoopingFileChainEnds) {
    // cluster 2 of the file points back at cluster 1: reading is bounded by
    // the size, and freeing the chain meets the freed cluster and stops.
    set_fat(file_cluster + 1, uint16_t(file_cluster));
    ASSERT_EQ(v.mount(), FR_OK);
    Bytes got;
    EXPECT_EQ(read_file(&v.fs, "/data.bin", &got), FR_OK);
    EXPECT_EQ(got.size(), content.size());
    EXPECT_EQ(f_unlink(&v.fs, "/data.bin"), FR_INT_ERR);
    DWORD free_clusters;
    EXPECT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
}

TEST_F(Damaged, ChainDefects) {
    struct Case {
        const char *what;
        int entry_link; // which link of the chain to break
        uint16_t value;
    };
    const Case cases[] = {
        {"chain ends before the size", 1, 0xFFFF},
        {"link to a free cluster", 1, 0},
        {"link beyond the volume", 1, 0xFFF0},
        {"link to cluster 1", 0, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        set_fat(file_cluster + c.entry_link, c.value);
        ASSERT_EQ(v.mount(), FR_OK);
        Bytes got;
        EXPECT_EQ(read_file(&v.fs, "/data.bin", &got), FR_INT_ERR) << c.what;
        FIL f;
        ASSERT_EQ(f_open(&v.fs, &f, "/data.bin", FA_READ | FA_WRITE), FR_OK);
        EXPECT_EQ(f_lseek(&f, 4999), FR_INT_ERR) << c.what;
        UINT n;
        uint8_t b;
        EXPECT_EQ(f_read(&f, &b, 1, &n), FR_INT_ERR) << "the error sticks: " << c.what;
        f_close(&f);
    }
}

TEST_F(Damaged, EntryPointingOutsideTheVolume) {
    uint8_t *e = root_entry("DATA    BIN");
    e[26] = 0xF0, e[27] = 0xFF;
    uint8_t *d = root_entry("SUB        ");
    d[26] = 1, d[27] = 0;
    ASSERT_EQ(v.mount(), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "/data.bin", FA_READ), FR_INT_ERR);
    DIR dir;
    EXPECT_EQ(f_opendir(&v.fs, &dir, "/sub"), FR_INT_ERR);
    EXPECT_EQ(f_stat(&v.fs, "/sub/inner.txt", nullptr), FR_INT_ERR);
    EXPECT_EQ(f_unlink(&v.fs, "/data.bin"), FR_INT_ERR);
}

// Sectors of the largest directory: 65536 entries of 32 bytes.
constexpr uint64_t MAX_DIR_SECTORS = 65536 * 32 / 512;

TEST_F(Damaged, DirectoryLoopsAreACorruptVolume) {
    // The directory's cluster chain loops onto itself, and its ".." names
    // itself: listing it, looking a name up in it, creating in it and
    // walking up all report a corrupt volume, each after reading no more
    // than the largest directory's sectors (each with its FAT sector).
    // Its cluster is full (deleted entries after the three it holds), so
    // nothing ends it before the chain does.
    set_fat(dir_cluster, uint16_t(dir_cluster));
    for (DWORD s = 0; s < v.fs.csize; s++) {
        auto &sector = v.disk.data[v.fs.database + (dir_cluster - 2) * v.fs.csize + s];
        for (int i = s == 0 ? 3 : 0; i < 16; i++) {
            sector[32 * i] = 0xE5;
        }
    }
    auto &first = v.disk.data[v.fs.database + (dir_cluster - 2) * v.fs.csize];
    first[32 + 26] = uint8_t(dir_cluster), first[32 + 27] = uint8_t(dir_cluster >> 8);
    ASSERT_EQ(v.mount(), FR_OK);
    const uint64_t bound = 2 * MAX_DIR_SECTORS + 8;
    auto reads = [&](auto &&op) {
        uint64_t before = v.disk.sector_reads;
        op();
        return v.disk.sector_reads - before;
    };
    std::map<std::string, Node> seen;
    EXPECT_LE(reads([&] { EXPECT_EQ(walk(&v.fs, "/sub", &seen), FR_INT_ERR); }), bound);
    EXPECT_LE(reads([&] { EXPECT_EQ(f_stat(&v.fs, "/sub/absent.txt", nullptr), FR_INT_ERR); }), bound);
    EXPECT_LE(reads([&] { EXPECT_EQ(write_file(&v.fs, "/sub/new.txt", pattern(3, 3)), FR_INT_ERR); }), bound);
    EXPECT_EQ(f_rename(&v.fs, "/data.bin", "/sub/data.bin"), FR_INT_ERR);
    ASSERT_EQ(f_chdir(&v.fs, "/sub"), FR_OK);
    char cwd[97];
    EXPECT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_INT_ERR);
    EXPECT_EQ(f_stat(&v.fs, "/data.bin", nullptr), FR_OK) << "the rest of the volume stays readable";
}

TEST_F(Damaged, DirectoryChainLongerThanTheVolume) {
    // On a volume of few clusters a loop ends at the cluster count, before
    // the largest directory's length.
    Volume small{160};
    ASSERT_EQ(small.mkfs(FM_FAT | FM_SFD), FR_OK);
    ASSERT_EQ(f_mkdir(&small.fs, "/sub"), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&small.fs, &d, "/sub"), FR_OK);
    DWORD c = d.sclust;
    f_closedir(&d);
    ASSERT_EQ(f_unmount(&small.fs), FR_OK);
    // Its FAT12 entry names itself (12 bits from byte c * 3 / 2, in the low
    // or high three nibbles), and its cluster is full of deleted entries.
    for (DWORD copy = 0; copy < small.fs.n_fats; copy++) {
        auto &fat = small.disk.data[small.fs.fatbase + copy * small.fs.fsize];
        size_t at = c * 3 / 2;
        ASSERT_LT(at + 1, 512u);
        if (c % 2 == 0) {
            fat[at] = uint8_t(c);
            fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | ((c >> 8) & 0x0F));
        } else {
            fat[at] = uint8_t((fat[at] & 0x0F) | ((c & 0x0F) << 4));
            fat[at + 1] = uint8_t(c >> 4);
        }
    }
    for (DWORD s = 0; s < small.fs.csize; s++) {
        auto &sector = small.disk.data[small.fs.database + (c - 2) * small.fs.csize + s];
        for (int i = s == 0 ? 2 : 0; i < 16; i++) {
            sector[32 * i] = 0xE5;
        }
    }
    ASSERT_EQ(small.mount(), FR_OK);
    ASSERT_LT(small.fs.n_fatent - 2, MAX_DIR_SECTORS / small.fs.csize);
    uint64_t before = small.disk.sector_reads;
    EXPECT_EQ(f_stat(&small.fs, "/sub/absent.txt", nullptr), FR_INT_ERR);
    EXPECT_LE(small.disk.sector_reads - before, 2 * uint64_t(small.fs.n_fatent) * small.fs.csize + 8);
}

TEST_F(Damaged, BrokenLongNamesFallBackToShortNames) {
    ASSERT_EQ(v.mount(), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/A long name.txt", pattern(1, 1)), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/Another long name.txt", pattern(1, 1)), FR_OK);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    uint8_t *first = root_entry("ALONGN~1TXT") - 32;  // its only long-name entry
    uint8_t *second = root_entry("ANOTHE~1TXT") - 64; // its first of two
    first[13] ^= 1;                                   // checksum
    second[0] = 0x43;                                 // ordinal 3 where 2 belongs
    ASSERT_EQ(v.mount(), FR_OK);
    std::map<std::string, Node> seen;
    ASSERT_EQ(walk(&v.fs, "/", &seen), FR_OK);
    EXPECT_EQ(seen.count("/ALONGN~1.TXT"), 1u);
    EXPECT_EQ(seen.count("/ANOTHE~1.TXT"), 1u);
    EXPECT_EQ(seen.count("/A long name.txt"), 0u);
}

} // namespace
