// The always-on domain's control block (MCR) of the stand-in: the two pads of
// port 4 (P4.0, P4.1) live here rather than in a GPIO block.
//
// `gpio4_ctrl` holds four bits per pad (pad 0 in bits 0-3, pad 1 in bits
// 4-7): DO, the level driven while OE is set, which also chooses the pull's
// direction (set: up, clear: down) while PE is clear; OE, output enable; PE,
// pull disable; IN, the pad's level (read-only). `outen` hands a pad to its
// alternate function (pad 0: the power-down output, pad 1: the square-wave
// output) while the bit is set.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

struct mxc_mcr_regs_t {
    mxc_input_reg32_t gpio4_ctrl;
    mxc_reg32_t outen;
};

constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P40_DO = 1u << 0;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P40_OE = 1u << 1;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P40_PE = 1u << 2;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P40_IN = 1u << 3;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P41_DO = 1u << 4;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P41_OE = 1u << 5;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P41_PE = 1u << 6;
constexpr uint32_t MXC_F_MCR_GPIO4_CTRL_P41_IN = 1u << 7;
constexpr uint32_t MXC_F_MCR_OUTEN_SQWOUT_EN = 1u << 0;
constexpr uint32_t MXC_F_MCR_OUTEN_PDOWN_OUT_EN = 1u << 1;

// The four gpio4_ctrl bits of one port-4 pad (0 or 1), and its outen bit.
struct mxc_mcr_gpio4_bits_t {
    uint32_t out;
    uint32_t output_enable;
    uint32_t pull_disable;
    uint32_t in;
    uint32_t alternate;
};
constexpr mxc_mcr_gpio4_bits_t mxc_mcr_gpio4_bits(unsigned pad) {
    return pad == 0 ? mxc_mcr_gpio4_bits_t{MXC_F_MCR_GPIO4_CTRL_P40_DO, MXC_F_MCR_GPIO4_CTRL_P40_OE,
                                           MXC_F_MCR_GPIO4_CTRL_P40_PE, MXC_F_MCR_GPIO4_CTRL_P40_IN,
                                           MXC_F_MCR_OUTEN_PDOWN_OUT_EN}
                    : mxc_mcr_gpio4_bits_t{MXC_F_MCR_GPIO4_CTRL_P41_DO, MXC_F_MCR_GPIO4_CTRL_P41_OE,
                                           MXC_F_MCR_GPIO4_CTRL_P41_PE, MXC_F_MCR_GPIO4_CTRL_P41_IN,
                                           MXC_F_MCR_OUTEN_SQWOUT_EN};
}

#if defined(KORVANE_HOST)
extern mxc_mcr_regs_t chip_mcr;
#define MXC_MCR (&chip_mcr)
#else
#define MXC_MCR ((mxc_mcr_regs_t *)0x40006C00u)
#endif
