// The random module's generator (shared-module/random): a 32-bit generator
// of four state words, seeded from the hardware random source on first use.
#pragma once

#include <cstdint>

#include "py/obj.h"

// The next 32-bit output.
uint32_t yasmarang();
// Restarts the generator's sequence from `seed`.
void shared_modules_random_seed(uint32_t seed);
// One output masked to its low `bits` bits (1..32), or 0 for bits = 0 (no
// output is drawn then).
uint32_t shared_modules_random_getrandbits(uint8_t bits);
// The number of values from start towards stop (exclusive) in steps of
// step (not 0); 0 when stop is not reachable that way. stop - start must
// not overflow.
int64_t shared_modules_random_range_count(int64_t start, int64_t stop, int64_t step);
// A value start + step × r for a uniformly drawn r in 0 .. n-1, n being
// shared_modules_random_range_count (the caller ensures n > 0). The 64-bit
// arithmetic holds every span of 32-bit bounds (up to 2^32 values).
int64_t shared_modules_random_randrange(int64_t start, int64_t stop, int64_t step);
// A float in [0.0, 1.0) from 23 bits of one output.
gk_float_t shared_modules_random_random();
// a + (b - a) × random(), as one fused multiply-add.
gk_float_t shared_modules_random_uniform(gk_float_t a, gk_float_t b);
