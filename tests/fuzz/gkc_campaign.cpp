// Exhaustive mutation campaign over compiled modules, for the .gkc fuzz
// target: every single-bit flip, every truncation and (with --bytes) every
// other value of every byte of each file, each fed to the target as a file
// to load and run. It counts the mutants, those the loader rejected and
// those that loaded and ran; a crash or a sanitizer report ends it. The
// mutant being run is kept written out in the file gkc_campaign.last (in the
// working directory, through a shared mapping, so it survives the crash).
// Run it in the sanitizer build:
//
//   build/host-asan/tests/fuzz/gkc_campaign [--bytes] FILE.gkc...
//
// The build compiles the modules of tests/fuzz/gkc_modules into the build's
// tests/fuzz/gkc_modules folder; the ctest fuzz.gkc_campaign runs the flips
// and truncations of all of them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/fuzz/gkc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr size_t CURRENT_SIZE = 256;
char fallback[CURRENT_SIZE];
char *current = fallback; // the description of the mutant being run

// Maps gkc_campaign.last, whose text then names the mutant being run even
// after the process died.
void map_current() {
    int fd = open("gkc_campaign.last", O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, CURRENT_SIZE) != 0) {
        return;
    }
    void *p = mmap(nullptr, CURRENT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) {
        current = static_cast<char *>(p);
    }
}

// Writes the mutant's description (and a newline) over the previous one.
__attribute__((format(printf, 1, 2))) void describe(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(current, CURRENT_SIZE - 1, format, args);
    va_end(args);
    size_t len = n < 0 ? 0 : size_t(n) < CURRENT_SIZE - 2 ? size_t(n) : CURRENT_SIZE - 2;
    current[len] = '\n';
    std::memset(current + len + 1, 0, CURRENT_SIZE - len - 1);
}

struct counts_t {
    size_t mutants = 0, rejected = 0, ran = 0;
};

// Runs one mutant: the target's flag byte (0: the normal heap, no collector
// stress) and the file.
void run(std::vector<uint8_t> &input, counts_t *c) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
    c->mutants += 1;
    (gkc_fuzz_outcome == GKC_FUZZ_LOADED ? c->ran : c->rejected) += 1;
}

bool read_file(const char *path, std::vector<uint8_t> *out) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    int ch;
    while ((ch = std::fgetc(f)) != EOF) {
        out->push_back(uint8_t(ch));
    }
    std::fclose(f);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    bool bytes = false;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bytes") == 0) {
            bytes = true;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: gkc_campaign [--bytes] FILE.gkc...\n");
        return 2;
    }
    map_current();
    counts_t total;
    for (const char *path : files) {
        std::vector<uint8_t> file;
        if (!read_file(path, &file)) {
            std::fprintf(stderr, "gkc_campaign: cannot read %s\n", path);
            return 2;
        }
        std::vector<uint8_t> input(file.size() + 1);
        input[0] = 0;
        auto reset = [&] { std::memcpy(input.data() + 1, file.data(), file.size()); };
        reset();
        describe("%s unchanged", path);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        if (gkc_fuzz_outcome != GKC_FUZZ_LOADED) {
            std::fprintf(stderr, "gkc_campaign: %s does not load unchanged\n", path);
            return 1;
        }
        counts_t c;
        for (size_t at = 0; at < file.size(); ++at) {
            for (int b = 0; b < 8; ++b) {
                describe("%s bit %d of byte %zu flipped", path, b, at);
                input[1 + at] = uint8_t(file[at] ^ (1 << b));
                run(input, &c);
            }
            if (bytes) {
                for (int value = 0; value < 256; ++value) {
                    if (value == file[at] || __builtin_popcount(unsigned(value ^ file[at])) == 1) {
                        continue; // the file itself, or a bit flip already run
                    }
                    describe("%s byte %zu set to %d", path, at, value);
                    input[1 + at] = uint8_t(value);
                    run(input, &c);
                }
            }
            input[1 + at] = file[at];
        }
        for (size_t len = 0; len < file.size(); ++len) {
            describe("%s cut to %zu bytes", path, len);
            std::vector<uint8_t> cut(input.begin(), input.begin() + 1 + long(len));
            run(cut, &c);
        }
        std::printf("%s: %zu bytes, %zu mutants, %zu rejected by the loader, %zu loaded and ran\n", path,
                    file.size(), c.mutants, c.rejected, c.ran);
        total.mutants += c.mutants;
        total.rejected += c.rejected;
        total.ran += c.ran;
    }
    std::printf("total: %zu mutants, %zu rejected by the loader, %zu loaded and ran, 0 crashes\n", total.mutants,
                total.rejected, total.ran);
    describe("finished: no fault");
    return 0;
}
