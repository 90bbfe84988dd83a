// GPIO stand-in: five ports of up to 32 pads, each port a register block.
//
// Ports 0-3 are GPIO blocks. A pad is a GPIO while its `en0` bit is set;
// otherwise it belongs to one of four alternate functions, chosen by its
// `en1` and `en2` bits (AF1: both clear, AF2: en1, AF3: en2, AF4: both). A
// GPIO pad drives its `out` bit while `outen` is set. `padctrl0`/`padctrl1`
// give a pull-up (01), a pull-down (10) or none; `ps` set makes the pull weak
// (about 1 MOhm instead of 25 kOhm). `in` reads the pad's level while `inen`
// is set (0 otherwise). `vssel` chooses the pad's supply (set: VDDIOH).
// The *_set and *_clr registers set or clear the bits written as 1 in their
// companion register and read as 0.
//
// Port 4 has a block too, but its two pads are wired to the always-on domain
// (mxc_mcr.h): the functions below reach them there, so `MXC_GPIO_OutSet(
// MXC_GPIO4, ...)` drives P4.0 through MXC_MCR->gpio4_ctrl; the block's own
// registers have no effect on them.
//
// Every function returns E_NO_ERROR or a negative error number (mxc_device.h).
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

constexpr unsigned MXC_CFG_GPIO_INSTANCES = 5;
constexpr uint32_t MXC_GPIO_PORT_ALL = (1u << MXC_CFG_GPIO_INSTANCES) - 1;

struct mxc_gpio_regs_t {
    mxc_reg32_t en0;
    mxc_reg32_t en0_set;
    mxc_reg32_t en0_clr;
    mxc_reg32_t outen;
    mxc_reg32_t outen_set;
    mxc_reg32_t outen_clr;
    mxc_reg32_t out;
    mxc_reg32_t out_set;
    mxc_reg32_t out_clr;
    mxc_input_reg32_t in;
    mxc_reg32_t inten;
    mxc_reg32_t inen;
    mxc_reg32_t padctrl0;
    mxc_reg32_t padctrl1;
    mxc_reg32_t en1;
    mxc_reg32_t en1_set;
    mxc_reg32_t en1_clr;
    mxc_reg32_t en2;
    mxc_reg32_t en2_set;
    mxc_reg32_t en2_clr;
    mxc_reg32_t ps;
    mxc_reg32_t vssel;
    mxc_reg32_t ds0;
    mxc_reg32_t ds1;
};

#if defined(KORVANE_HOST)
extern mxc_gpio_regs_t chip_gpio[MXC_CFG_GPIO_INSTANCES];
#define MXC_GPIO0 (&chip_gpio[0])
#define MXC_GPIO1 (&chip_gpio[1])
#define MXC_GPIO2 (&chip_gpio[2])
#define MXC_GPIO3 (&chip_gpio[3])
#define MXC_GPIO4 (&chip_gpio[4])
#else
#define MXC_GPIO0 ((mxc_gpio_regs_t *)0x40008000u)
#define MXC_GPIO1 ((mxc_gpio_regs_t *)0x40009000u)
#define MXC_GPIO2 ((mxc_gpio_regs_t *)0x40080400u)
#define MXC_GPIO3 ((mxc_gpio_regs_t *)0x40080800u)
#define MXC_GPIO4 ((mxc_gpio_regs_t *)0x40080C00u)
#endif

// The block of port `index` (0-4), and the port number of a block (-1 if it
// is none of them).
mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned index);
int MXC_GPIO_GET_IDX(const mxc_gpio_regs_t *port);

enum mxc_gpio_func_t : uint8_t {
    MXC_GPIO_FUNC_IN,
    MXC_GPIO_FUNC_OUT,
    MXC_GPIO_FUNC_ALT1,
    MXC_GPIO_FUNC_ALT2,
    MXC_GPIO_FUNC_ALT3,
    MXC_GPIO_FUNC_ALT4,
};
enum mxc_gpio_pad_t : uint8_t {
    MXC_GPIO_PAD_NONE,
    MXC_GPIO_PAD_PULL_UP,
    MXC_GPIO_PAD_PULL_DOWN,
    MXC_GPIO_PAD_WEAK_PULL_UP,
    MXC_GPIO_PAD_WEAK_PULL_DOWN,
};
enum mxc_gpio_vssel_t : uint8_t { MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_VSSEL_VDDIOH };
enum mxc_gpio_drvstr_t : uint8_t { MXC_GPIO_DRVSTR_0, MXC_GPIO_DRVSTR_1, MXC_GPIO_DRVSTR_2, MXC_GPIO_DRVSTR_3 };

struct mxc_gpio_cfg_t {
    mxc_gpio_regs_t *port;
    uint32_t mask;  // pads of that port
    mxc_gpio_func_t func;
    mxc_gpio_pad_t pad;
    mxc_gpio_vssel_t vssel;
    mxc_gpio_drvstr_t drvstr;
};

// Enables the ports in `port_mask` (bit n = port n); E_BAD_PARAM for unknown ports.
int MXC_GPIO_Init(uint32_t port_mask);
// Function, pull, supply and drive strength of the pads in `config->mask`.
int MXC_GPIO_Config(const mxc_gpio_cfg_t *config);
// Only the function (GPIO input, GPIO output or an alternate function).
int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask);
int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask);
void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask);
void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask);
// The output latch and the pad levels, as bits of `mask`.
uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask);
uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask);
