// Random source model: a 64-bit xorshift generator, seeded by the simulator
// (a fixed seed in virtual time, so runs repeat).
#include "ports/analog/chip/mxc_trng.h"

#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/mxc_device.h"

namespace {
uint64_t state = 0x9E3779B97F4A7C15u;
}

void chip_trng_seed(uint64_t seed) { state = seed ? seed : 0x9E3779B97F4A7C15u; }

int MXC_TRNG_Init() { return E_NO_ERROR; }

uint32_t MXC_TRNG_RandomInt() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 32);
}

int MXC_TRNG_Random(uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        data[i] = uint8_t(MXC_TRNG_RandomInt());
    }
    return E_NO_ERROR;
}

void MXC_TRNG_Handler() {}
