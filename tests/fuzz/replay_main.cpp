// Replay driver for fuzz targets: the main() that every fuzz target is linked
// with in ordinary builds, so each runs as a quick deterministic test.
//
// It feeds LLVMFuzzerTestOneInput every file of the seed corpus directories
// (in name order), then a bounded number of mutants of those seeds made by a
// seeded generator: bit flips, byte and word overwrites with boundary values,
// inserted, erased, duplicated and copied ranges, truncation. The same seed
// gives the same inputs on every machine, so a failure names its mutant by
// number and `--only N --dump FILE` writes it out for a debugger or for the
// corpus. A crash, a sanitizer report or a hang (the test's timeout) fails.
//
//   replay [--corpus DIR]... [--mutations N] [--seed S] [--max-len BYTES]
//          [--only N] [--dump FILE] [FILE]...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

using Input = std::vector<uint8_t>;

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }
};

bool read_file(const std::string &path, Input *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    std::fclose(f);
    return true;
}

void add_directory(const std::string &dir, std::vector<std::string> *paths) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        std::fprintf(stderr, "replay: no corpus directory %s\n", dir.c_str());
        std::exit(2);
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            names.push_back(path);  // files only: a seed folder may hold others
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    paths->insert(paths->end(), names.begin(), names.end());
}

void mutate(Input *in, Rng &rng, size_t max_len) {
    static const uint32_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                                           0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 512, 4096};
    for (size_t rounds = 1 + rng.below(4); rounds > 0; rounds--) {
        size_t size = in->size();
        switch (rng.below(8)) {
        case 0: // flip a bit
            if (size) (*in)[rng.below(size)] ^= uint8_t(1u << rng.below(8));
            break;
        case 1: // random byte
            if (size) (*in)[rng.below(size)] = uint8_t(rng.next());
            break;
        case 2: { // boundary value, 1, 2 or 4 bytes little-endian
            if (!size) break;
            uint32_t v = interesting[rng.below(sizeof interesting / sizeof *interesting)];
            size_t width = size_t(1) << rng.below(3), at = rng.below(size);
            for (size_t i = 0; i < width && at + i < size; i++) (*in)[at + i] = uint8_t(v >> (8 * i));
            break;
        }
        case 3: { // insert random bytes
            size_t n = 1 + rng.below(16), at = rng.below(size + 1);
            Input bytes(n);
            for (auto &b : bytes) b = uint8_t(rng.next());
            in->insert(in->begin() + long(at), bytes.begin(), bytes.end());
            break;
        }
        case 4: { // erase a range
            if (!size) break;
            size_t at = rng.below(size), n = 1 + rng.below(std::min<size_t>(size - at, 64));
            in->erase(in->begin() + long(at), in->begin() + long(at + n));
            break;
        }
        case 5: { // copy a range over another place
            if (size < 2) break;
            size_t from = rng.below(size), to = rng.below(size);
            size_t n = 1 + rng.below(std::min(size - from, size - to));
            std::memmove(in->data() + to, in->data() + from, n);
            break;
        }
        case 6: { // duplicate a range
            if (!size) break;
            size_t at = rng.below(size), n = 1 + rng.below(std::min<size_t>(size - at, 64));
            Input piece(in->begin() + long(at), in->begin() + long(at + n));
            in->insert(in->begin() + long(rng.below(size + 1)), piece.begin(), piece.end());
            break;
        }
        default: // truncate
            if (size) in->resize(rng.below(size + 1));
            break;
        }
    }
    if (in->size() > max_len) {
        in->resize(max_len);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::string> paths;
    long mutations = 0, only = -1;
    uint64_t seed = 1;
    size_t max_len = 0;
    const char *dump = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "replay: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--corpus") add_directory(value(), &paths);
        else if (a == "--mutations") mutations = std::atol(value());
        else if (a == "--seed") seed = std::strtoull(value(), nullptr, 0);
        else if (a == "--max-len") max_len = size_t(std::atol(value()));
        else if (a == "--only") only = std::atol(value());
        else if (a == "--dump") dump = value();
        else paths.push_back(a);
    }
    std::vector<Input> corpus;
    for (const auto &p : paths) {
        Input in;
        if (!read_file(p, &in)) {
            std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
            return 2;
        }
        corpus.push_back(std::move(in));
    }
    size_t largest = 0;
    for (const auto &c : corpus) largest = std::max(largest, c.size());
    if (max_len == 0) max_len = std::max<size_t>(4096, 2 * largest);

    auto start = std::chrono::steady_clock::now();
    if (only < 0) {
        for (const auto &c : corpus) {
            LLVMFuzzerTestOneInput(c.data(), c.size());
        }
    }
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    for (long m = 0; m < mutations; m++) {
        Input in = corpus.empty() ? Input() : corpus[rng.below(corpus.size())];
        mutate(&in, rng, max_len);
        if (only >= 0 && m != only) {
            continue;
        }
        if (dump != nullptr) {
            FILE *f = std::fopen(dump, "wb");
            if (f != nullptr) {
                std::fwrite(in.data(), 1, in.size(), f);
                std::fclose(f);
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
        if (only >= 0) {
            break;
        }
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("replayed %zu corpus inputs and %ld mutations (seed %llu) in %lld ms\n", only < 0 ? corpus.size() : 0,
                only < 0 ? mutations : 1, static_cast<unsigned long long>(seed), static_cast<long long>(ms));
    return 0;
}
