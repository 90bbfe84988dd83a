// The random module's generator: a 32-bit pseudo-random generator whose
// state is four words (pad, n, d and the feedback byte dat), mixed by
// additions, rotations and exclusive ors on every draw.
//
// The state is ordinary static data: it starts at fixed values at power-up
// and is neither reseeded nor reset when the interpreter restarts, so
// successive runs continue one sequence unless a script calls seed(). The
// initial pad value also marks a generator that was never seeded: the first
// draw then takes pad from the hardware random source, or from the
// millisecond clock when that source does not answer. (A seed equal to that
// value therefore also makes the next draw reseed from the hardware.)
//
// randrange draws under the smallest all-ones mask that covers the count of
// values and rejects draws past it, so every value is equally likely.
#include <bit>
#include <cmath>

#include "shared-bindings/os/__init__.h"
#include "shared-bindings/random/__init__.h"
#include "shared-bindings/time/__init__.h"

namespace {

constexpr uint32_t UNSEEDED_PAD = 0xEDA4BABA;

uint32_t yasmarang_pad = UNSEEDED_PAD;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;

void seed_from_hardware() {
    uint8_t bytes[4];
    if (common_hal_os_urandom(bytes, sizeof bytes)) {
        yasmarang_pad = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                        uint32_t(bytes[3]) << 24;
    } else {
        yasmarang_pad = uint32_t(common_hal_time_monotonic_ms());
    }
}

}  // namespace

uint32_t yasmarang() {
    if (yasmarang_pad == UNSEEDED_PAD) {
        seed_from_hardware();
    }
    yasmarang_pad += yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = std::rotl(yasmarang_pad, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= std::rotr(yasmarang_pad, 1);
    yasmarang_dat ^= uint8_t(yasmarang_pad) ^ uint8_t(yasmarang_d >> 8) ^ 1;
    return yasmarang_pad ^ (yasmarang_d << 5) ^ (yasmarang_pad >> 18) ^ (uint32_t(yasmarang_dat) << 1);
}

void shared_modules_random_seed(uint32_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

uint32_t shared_modules_random_getrandbits(uint8_t bits) {
    if (bits == 0) {
        return 0;
    }
    uint32_t mask = bits >= 32 ? UINT32_MAX : (uint32_t{1} << bits) - 1;
    return yasmarang() & mask;
}

// (stop - start + step - 1) / step for a positive step, (stop - start + step
// + 1) / step for a negative one, written so that no sum passes the span.
int64_t shared_modules_random_range_count(int64_t start, int64_t stop, int64_t step) {
    int64_t span = stop - start;
    if (step > 0) {
        return span <= 0 ? 0 : (span - 1) / step + 1;
    }
    return span >= 0 ? 0 : (span + 1) / step + 1;
}

int64_t shared_modules_random_randrange(int64_t start, int64_t stop, int64_t step) {
    uint64_t n = uint64_t(shared_modules_random_range_count(start, stop, step));
    uint64_t mask = 1;
    while ((n & mask) != n) {
        mask = mask << 1 | 1;
    }
    uint64_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return start + step * int64_t(r);
}

gk_float_t shared_modules_random_random() {
    uint32_t bits = 0x3F800000u | (yasmarang() & 0x7FFFFFu);  // [1.0, 2.0)
    return std::bit_cast<gk_float_t>(bits) - 1.0f;
}

gk_float_t shared_modules_random_uniform(gk_float_t a, gk_float_t b) {
    return fmaf(b - a, shared_modules_random_random(), a);
}
