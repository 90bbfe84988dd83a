// A seeded random sequence of operations, checked step by step against an
// in-memory model of the tree, and at the end by remounting, by fsck.fat and
// by mtools. Names mix 8.3 names in either case, long names and non-ASCII
// letters; operations include partial writes, appends, truncation, case-only
// renames and moves between directories. The small FAT12 drive also runs
// into a full volume and a full root directory, where the model accepts
// FR_DENIED (or a short write) and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/unit/lib/fat/fat_test_util.h"

using namespace fat_test;

namespace {

// A file uses content and a directory uses children, each node owning its subtree by value. A
// std::map does not move its elements, so an MNode pointer stays good while siblings come and go,
// until that node or an ancestor is erased.
struct MNode {
    bool dir = false;
    std::string name; // as created (display case)
    Bytes content;
    std::map<std::string, MNode> children; // by folded name
};

// Gives the key under which names that differ only in case collide, for example "aé" and "Aé" both
// become "AÉ". The two accented letters take two bytes in UTF-8, hence the extra i++. Everything
// else, "ß" included, passes through byte by byte.
std::string fold(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = s[i];
        if (c >= 'a' && c <= 'z') {
            out += char(c - 32);
        } else if (s.compare(i, 2, "é") == 0) {
            out += "É";
            i++;
        } else if (s.compare(i, 2, "ω") == 0) {
            out += "Ω";
            i++;
        } else {
            out += char(c);
        }
    }
    return out;
}

struct Model {
    MNode root{true, "", {}, {}};

    // Walks an absolute path part by part. For "/a/b" it returns node b, with parent set to a and
    // key set to "B". If a part is missing the result is null and parent is the last directory
    // reached; if a file stands in the middle of the path, parent is null too. An empty path gives
    // the root, which has no parent.
    MNode *find(const std::string &path, MNode **parent = nullptr, std::string *key = nullptr) {
        MNode *cur = &root, *up = nullptr;
        std::string k;
        // Starts behind the leading slash; the root itself has no name to look up.
        size_t at = 1;
        while (at <= path.size() && at < path.size()) {
            size_t slash = path.find('/', at);
            std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            k = fold(part);
            up = cur;
            auto it = cur->children.find(k);
            if (it == cur->children.end()) {
                cur = nullptr;
                break;
            }
            cur = &it->second;
            if (slash == std::string::npos) {
                break;
            }
            if (!cur->dir) {
                cur = nullptr;
                up = nullptr;
                break;
            }
            at = slash + 1;
        }
        if (parent) {
            *parent = up;
        }
        if (key) {
            *key = k;
        }
        return cur;
    }
    // Lists everything below n, a directory before its contents, with paths in display case. The
    // map's key order makes the lists the same for the same tree, so an index drawn from them is
    // repeatable. The starting node is not listed.
    void collect(const MNode &n, const std::string &path, std::vector<std::string> *files, std::vector<std::string> *dirs) {
        for (const auto &[k, child] : n.children) {
            std::string p = path + "/" + child.name;
            (child.dir ? dirs : files)->push_back(p);
            if (child.dir) {
                collect(child, p, files, dirs);
            }
        }
    }
};

struct Sequence {
    std::mt19937 rng;
    Volume &v;
    FATFS *fs;
    Model model;
    DWORD cluster;
    // The cluster size in bytes is copied here, so the volume must be formatted before a Sequence
    // is built on it. It scales the random file sizes and seeks so that they cross cluster
    // borders.
    explicit Sequence(Volume &volume, uint32_t seed) : rng(seed), v(volume), fs(&volume.fs), cluster(volume.fs.csize * 512) {}

    // Returns 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest uint32_t. The
    // numbers that a seed yields can differ between standard libraries, because the distribution's
    // algorithm is not fixed by the language standard.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

    std::string random_name() {
        static const char *pieces[] = {"a", "B", "c", "D", "x", "Y", "1", "7", "_", "-", " ", ".", "é", "É", "ω", "Ω", "ß"};
        switch (pick(4)) {
        case 0: { // 8.3, one case
            std::string base, ext;
            bool upper = pick(2);
            for (uint32_t i = 0, n = 1 + pick(8); i < n; i++) {
                base += char((upper ? 'A' : 'a') + pick(26));
            }
            for (uint32_t i = 0, n = pick(4); i < n; i++) {
                ext += char((upper ? 'A' : 'a') + pick(26));
            }
            return ext.empty() ? base : base + "." + ext;
        }
        default: {
            // One name in four starts with a dot, and one in four may run to 40 pieces instead of
            // 12.
            std::string s = pick(4) == 0 ? "." : "";
            for (uint32_t i = 0, n = 1 + pick(pick(4) == 0 ? 40 : 12); i < n; i++) {
                s += pieces[pick(sizeof pieces / sizeof *pieces)];
            }
            // Long names on FAT do not keep trailing dots and spaces, so the volume would hold
            // another name than the model. A name such as " ." is stripped to nothing here and
            // then becomes "n" below.
            while (!s.empty() && (s.back() == '.' || s.back() == ' ')) {
                s.pop_back();
            }
            if (s.empty() || s == "." || s == ".." || s[0] == ' ') {
                s = "n" + s;
            }
            return s;
        }
        }
    }

    // Flips each ASCII letter with a chance of one in three. The bytes of non-ASCII letters lie
    // outside both ranges and stay whole, so the result always folds to the same key as the input.
    std::string vary_case(const std::string &path) {
        std::string out = path;
        for (auto &c : out) {
            if (c >= 'a' && c <= 'z' && pick(3) == 0) {
                c = char(c - 32);
            } else if (c >= 'A' && c <= 'Z' && pick(3) == 0) {
                c = char(c + 32);
            }
        }
        return out;
    }

    // Tells whether FR_DENIED is an acceptable answer for an entry in dir. An empty dir means the
    // root, which on FAT12 and FAT16 has a fixed number of entries and can refuse a new one while
    // clusters are still free. It is asked after the operation, so it sees the space that is left
    // then.
    bool low_on_space(const std::string &dir) {
        DWORD free_clusters = 0;
        EXPECT_EQ(f_getfree(fs, &free_clusters), FR_OK);
        return free_clusters < 3 || (dir.empty() && v.fs.fs_type != FS_FAT32);
    }

    std::string random_dir() {
        std::vector<std::string> files, dirs;
        model.collect(model.root, "", &files, &dirs);
        // The root is the empty string, so that dir + "/" + name gives "/name" there. It also
        // keeps the list from being empty, as pick needs.
        dirs.push_back("");
        return dirs[pick(uint32_t(dirs.size()))];
    }

    // An empty result means that the tree holds no file.
    std::string random_file() {
        std::vector<std::string> files, dirs;
        model.collect(model.root, "", &files, &dirs);
        return files.empty() ? "" : files[pick(uint32_t(files.size()))];
    }

    void write_chunks(FIL *f, const Bytes &data, Bytes *written) {
        size_t at = 0;
        while (at < data.size()) {
            // Half of the pieces are 1 to 700 bytes and half are 1 to 4 whole sectors, so writes
            // start and end both inside sectors and on their borders.
            UINT piece = UINT(std::min<size_t>(data.size() - at, pick(2) ? 1 + pick(700) : 512 * (1 + pick(4))));
            UINT n = 0;
            ASSERT_EQ(f_write(f, data.data() + at, piece, &n), FR_OK);
            written->insert(written->end(), data.begin() + long(at), data.begin() + long(at + n));
            at += n;
            // A full volume shows as FR_OK with a short count, not as an error. Callers put
            // written, not data, into the model, so it holds just the bytes that were accepted.
            if (n < piece) {
                break;
            }
        }
    }

    void create_file() {
        std::string dir = random_dir();
        std::string name = random_name();
        std::string path = dir + "/" + name;
        MNode *parent_node = dir.empty() ? &model.root : model.find(dir);
        // Looked up by folded key, so a file or directory whose name differs only in case counts
        // as existing too, and FA_CREATE_NEW must refuse it.
        bool exists = parent_node->children.count(fold(name));
        FIL f;
        FRESULT res = f_open(fs, &f, path.c_str(), FA_WRITE | FA_CREATE_NEW);
        if (exists) {
            ASSERT_EQ(res, FR_EXIST) << path;
            return;
        }
        if (res == FR_DENIED && low_on_space(dir)) {
            return;
        }
        ASSERT_EQ(res, FR_OK) << path;
        Bytes data = pattern(pick(4) == 0 ? 0 : pick(5 * cluster), uint32_t(rng())), written;
        write_chunks(&f, data, &written);
        ASSERT_EQ(f_close(&f), FR_OK);
        if (written.size() < data.size()) {
            ASSERT_TRUE(low_on_space(""));
        }
        MNode &n = parent_node->children[fold(name)];
        n.name = name;
        // After a short write the file stays on the volume with the part that fitted.
        n.content = written;
    }

    void modify_file() {
        std::string path = random_file();
        if (path.empty()) {
            return;
        }
        MNode *n = model.find(path);
        FIL f;
        // Opening under another case checks that lookup ignores case.
        ASSERT_EQ(f_open(fs, &f, vary_case(path).c_str(), FA_READ | FA_WRITE), FR_OK) << path;
        switch (pick(3)) {
        case 0: { // overwrite somewhere, possibly past the end
            uint32_t at = pick(uint32_t(n->content.size()) + 2 * cluster);
            FRESULT seek = f_lseek(&f, at);
            if (seek == FR_DENIED) {
                ASSERT_TRUE(low_on_space(""));
                // The seek ran out of space while extending the file. The model takes the length
                // from the position reached and expects zeros in the added part; the break still
                // leads to f_close.
                n->content.resize(f_tell(&f), 0);
                break;
            }
            ASSERT_EQ(seek, FR_OK);
            // Seeking past the end of a writable file extends it, even if no data follows. With
            // 100 bytes and a seek to 700, the model expects bytes 100 to 699 to read as zeros.
            if (at > n->content.size()) {
                n->content.resize(at, 0);
            }
            Bytes data = pattern(pick(3 * cluster), uint32_t(rng())), written;
            write_chunks(&f, data, &written);
            // Writing 300 bytes at 900 into a 1000-byte file grows it to 1200; a write that ends
            // inside the file leaves its length alone.
            if (n->content.size() < at + written.size()) {
                n->content.resize(at + written.size());
            }
            std::copy(written.begin(), written.end(), n->content.begin() + at);
            break;
        }
        case 1: { // append
            ASSERT_EQ(f_lseek(&f, f_size(&f)), FR_OK);
            Bytes data = pattern(pick(2 * cluster), uint32_t(rng())), written;
            write_chunks(&f, data, &written);
            n->content.insert(n->content.end(), written.begin(), written.end());
            break;
        }
        default: { // truncate
            // The + 1 lets the cut fall at the very end, which changes nothing, as well as at 0,
            // which empties the file.
            uint32_t at = pick(uint32_t(n->content.size()) + 1);
            ASSERT_EQ(f_lseek(&f, at), FR_OK);
            ASSERT_EQ(f_truncate(&f), FR_OK);
            n->content.resize(at);
        }
        }
        ASSERT_EQ(f_close(&f), FR_OK);
    }

    void remove_something() {
        std::vector<std::string> files, dirs;
        model.collect(model.root, "", &files, &dirs);
        bool want_dir = pick(3) == 0 && !dirs.empty();
        if (!want_dir && files.empty()) {
            return;
        }
        std::string path = want_dir ? dirs[pick(uint32_t(dirs.size()))] : files[pick(uint32_t(files.size()))];
        MNode *parent;
        std::string key;
        MNode *n = model.find(path, &parent, &key);
        FRESULT res = f_unlink(fs, vary_case(path).c_str());
        // A directory with entries must be refused and stay, so the model is left as it is.
        if (n->dir && !n->children.empty()) {
            ASSERT_EQ(res, FR_DENIED) << path;
            return;
        }
        ASSERT_EQ(res, FR_OK) << path;
        // This destroys n, which must not be used afterwards.
        parent->children.erase(key);
    }

    void make_dir() {
        std::string dir = random_dir();
        std::string name = random_name();
        MNode *parent_node = dir.empty() ? &model.root : model.find(dir);
        FRESULT res = f_mkdir(fs, (dir + "/" + name).c_str());
        // A taken name must give FR_EXIST even on a full volume, so this is tested before the
        // allowance for low space.
        if (parent_node->children.count(fold(name))) {
            ASSERT_EQ(res, FR_EXIST);
            return;
        }
        if (res == FR_DENIED && low_on_space(dir)) {
            return;
        }
        ASSERT_EQ(res, FR_OK) << dir + "/" + name;
        MNode &n = parent_node->children[fold(name)];
        n.dir = true;
        n.name = name;
    }

    void rename_something() {
        std::vector<std::string> files, dirs;
        model.collect(model.root, "", &files, &dirs);
        std::vector<std::string> all = files;
        all.insert(all.end(), dirs.begin(), dirs.end());
        if (all.empty()) {
            return;
        }
        std::string from = all[pick(uint32_t(all.size()))];
        MNode *from_parent;
        std::string from_key;
        MNode *node = model.find(from, &from_parent, &from_key);
        std::string to_dir, to_name;
        // The parent path is from without its last part, so "/a" gives the empty string for the
        // root. vary_case may change nothing; renaming an entry to its own name must then succeed.
        if (pick(3) == 0) { // the same name in another case
            to_dir = from.substr(0, from.rfind('/'));
            to_name = vary_case(node->name);
        } else {
            to_dir = random_dir();
            // Now and then takes the name of an existing file, to make collisions with the target
            // likelier.
            to_name = pick(5) == 0 && !files.empty() ? model.find(files[0])->name : random_name();
        }
        std::string to = to_dir + "/" + to_name;
        MNode *to_parent = to_dir.empty() ? &model.root : model.find(to_dir);
        FRESULT res = f_rename(fs, from.c_str(), to.c_str());
        // An entry may collide with itself: a change of case keeps parent and key, and must not be
        // taken for an existing target.
        bool same = to_parent == from_parent && fold(to_name) == from_key;
        // The order of these checks states which error wins: a taken target name is expected to
        // give FR_EXIST even if the move would also put a directory inside itself.
        if (!same && to_parent->children.count(fold(to_name))) {
            ASSERT_EQ(res, FR_EXIST) << from << " -> " << to;
            return;
        }
        // A directory cannot move into itself or below itself. The added slash keeps siblings
        // apart: from "/a", the target directory "/a/b" matches but "/ab" does not.
        if (node->dir && (to_dir == from || to_dir.rfind(from + "/", 0) == 0)) {
            ASSERT_EQ(res, FR_INVALID_NAME) << from << " -> " << to;
            return;
        }
        if (res == FR_DENIED && low_on_space(to_dir)) {
            return;
        }
        ASSERT_EQ(res, FR_OK) << from << " -> " << to;
        // The subtree is moved out before its old entry is erased, since erasing destroys *node.
        // to_parent stays valid, because the check above has ruled out that it lies inside the
        // moved subtree. For a change of case the same key is erased and added again.
        MNode moved = std::move(*node);
        from_parent->children.erase(from_key);
        moved.name = to_name;
        to_parent->children[fold(to_name)] = std::move(moved);
    }

    // Compares in both directions: first each listed entry must be in the model, then each child
    // in the model must open and match. The count catches missing or repeated entries. A failed
    // ASSERT leaves only the current level of the recursion.
    void verify_dir(const MNode &n, const std::string &path) {
        DIR d;
        ASSERT_EQ(f_opendir(fs, &d, path.empty() ? "/" : path.c_str()), FR_OK) << path;
        size_t count = 0;
        for (;;) {
            FILINFO info;
            ASSERT_EQ(f_readdir(&d, &info), FR_OK);
            // f_readdir reports the end of the directory by an empty name, not by an error.
            if (info.fname[0] == 0) {
                break;
            }
            count++;
            auto it = n.children.find(fold(info.fname));
            ASSERT_NE(it, n.children.end()) << "unexpected " << path << "/" << info.fname;
            // The entry was found by folded name; this compares the exact spelling, so a lost or
            // changed case is noticed.
            EXPECT_EQ(it->second.name, info.fname);
            EXPECT_EQ(it->second.dir, bool(info.fattrib & AM_DIR)) << info.fname;
            if (!it->second.dir) {
                EXPECT_EQ(it->second.content.size(), info.fsize) << path << "/" << info.fname;
            }
        }
        f_closedir(&d);
        EXPECT_EQ(count, n.children.size()) << path;
        for (const auto &[k, child] : n.children) {
            std::string p = path + "/" + child.name;
            if (child.dir) {
                verify_dir(child, p);
            } else {
                Bytes got;
                ASSERT_EQ(read_file(fs, p, &got), FR_OK) << p;
                EXPECT_TRUE(got == child.content) << p;
            }
        }
    }

    void step() {
        // Creating files and directories takes four steps in ten and removing one, so the tree
        // tends to grow and a small volume fills up. Renames take three.
        switch (pick(10)) {
        case 0: case 1: case 2: create_file(); break;
        case 3: case 4: modify_file(); break;
        case 5: remove_something(); break;
        case 6: make_dir(); break;
        default: rename_something(); break;
        }
    }
};

// One volume to run on; the fixed seed makes a failing step repeatable.
struct ModelCase {
    const char *name;
    uint32_t sectors;
    bool internal; // the internal drive: partitioned, FM_ANY
    BYTE format;
    uint32_t seed;
};

class RandomOperations : public ::testing::TestWithParam<ModelCase> {};

TEST_P(RandomOperations, MatchTheModel) {
    require_tools();
    const ModelCase &c = GetParam();
    Volume v(c.sectors);
    v.disk.synth_mbr = c.internal;
    ASSERT_EQ(v.mkfs(c.format), FR_OK);
    Sequence run(v, c.seed);
    for (int i = 0; i < 700; i++) {
        run.step();
        // A failed ASSERT only returns from the helper it stands in, so the loop has to look for
        // it. Going on would compare against a model that no longer follows the volume.
        if (::testing::Test::HasFatalFailure()) {
            FAIL() << "at step " << i;
        }
        // Full comparisons come after steps 99, 199 and so on up to 699, which narrows a silent
        // difference to a hundred steps.
        if (i % 100 == 99) {
            run.verify_dir(run.model.root, "");
        }
    }
    // Mounting afresh drops the state held in memory, so this comparison sees what really reached
    // the disk.
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    run.verify_dir(run.model.root, "");

    std::string dir = scratch_dir();
    std::string img = dir + "/volume.img";
    // Both tools take the image as a bare volume that begins with its boot sector, so the
    // partitioned drive is dumped with a different argument.
    save(img, v.disk.dump(c.internal ? 1 : 0));
    std::string report;
    // With -n fsck.fat only reports and changes nothing; exit status 0 means that it found no
    // errors.
    EXPECT_EQ(sh("fsck.fat -n " + img, &report), 0) << report;
    std::string out = scratch_dir();
    // The quotes leave the wildcard to mcopy instead of the shell.
    ASSERT_EQ(sh("mcopy -s -n -i " + img + " '::/*' " + out + "/"), 0);
    std::vector<std::string> files, dirs;
    run.model.collect(run.model.root, "", &files, &dirs);
    size_t extracted = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(out)) {
        extracted += e.is_regular_file();
    }
    // Equal counts rule out extra files; the loop below then checks each expected one by content.
    // Only regular files are counted, so empty directories play no part here.
    EXPECT_EQ(extracted, files.size());
    for (const auto &f : files) {
        EXPECT_TRUE(load(out + f) == run.model.find(f)->content) << f;
    }
}

// The name of each case becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fat, RandomOperations,
                         ::testing::Values(ModelCase{"internal_fat12", 257, true, FM_ANY, 1},
                                           ModelCase{"fat16", 16384, false, FM_FAT | FM_SFD, 2},
                                           ModelCase{"fat32", 70000, false, FM_FAT32 | FM_SFD, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
