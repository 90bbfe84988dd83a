// GPIO stand-in: five ports of 32 pins with output, input and pad settings.
#pragma once

#include <cstdint>

constexpr unsigned MXC_GPIO_PORT_COUNT = 5;
constexpr uint32_t MXC_GPIO_PORT_ALL = (1u << MXC_GPIO_PORT_COUNT) - 1;

enum mxc_gpio_func_t : uint8_t { MXC_GPIO_FUNC_IN, MXC_GPIO_FUNC_OUT, MXC_GPIO_FUNC_ALT1 };
enum mxc_gpio_pad_t : uint8_t { MXC_GPIO_PAD_NONE, MXC_GPIO_PAD_PULL_UP, MXC_GPIO_PAD_PULL_DOWN };
enum mxc_gpio_vssel_t : uint8_t { MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_VSSEL_VDDIOH };
enum mxc_gpio_drvstr_t : uint8_t { MXC_GPIO_DRVSTR_0, MXC_GPIO_DRVSTR_1 };

struct mxc_gpio_cfg_t {
    uint8_t port;   // 0..4
    uint32_t mask;  // pins of that port
    mxc_gpio_func_t func;
    mxc_gpio_pad_t pad;
    mxc_gpio_vssel_t vssel;
    mxc_gpio_drvstr_t drvstr;
};

// Enables the clocks of the ports in `port_mask`; E_BAD_PARAM for unknown ports.
int MXC_GPIO_Init(uint32_t port_mask);
int MXC_GPIO_Config(const mxc_gpio_cfg_t *config);
void MXC_GPIO_OutSet(uint8_t port, uint32_t mask);
void MXC_GPIO_OutClr(uint8_t port, uint32_t mask);
uint32_t MXC_GPIO_OutGet(uint8_t port, uint32_t mask);
uint32_t MXC_GPIO_InGet(uint8_t port, uint32_t mask);
