// True random number generator stand-in.
#pragma once

#include <cstdint>

int MXC_TRNG_Init();
uint32_t MXC_TRNG_RandomInt();
int MXC_TRNG_Random(uint8_t *data, uint32_t length);
void MXC_TRNG_Handler();
