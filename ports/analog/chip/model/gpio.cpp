// GPIO model: per port an output register, a direction register and the pad
// settings; inputs read back the driven level of outputs and the pull level
// (or low) of inputs, until device models attach to the pins.
#include "ports/analog/chip/mxc_gpio.h"

#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/mxc_device.h"

namespace {
struct port_state {
    bool clocked;
    uint32_t out;
    uint32_t output_enable;
    uint32_t pull_up;
};
port_state ports[MXC_GPIO_PORT_COUNT];
}  // namespace

int MXC_GPIO_Init(uint32_t port_mask) {
    if (port_mask & ~MXC_GPIO_PORT_ALL) {
        return E_BAD_PARAM;
    }
    for (unsigned p = 0; p < MXC_GPIO_PORT_COUNT; ++p) {
        if (port_mask & (1u << p)) {
            ports[p].clocked = true;
        }
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *config) {
    if (!config) {
        return E_NULL_PTR;
    }
    if (config->port >= MXC_GPIO_PORT_COUNT || !ports[config->port].clocked) {
        return E_BAD_PARAM;
    }
    port_state &p = ports[config->port];
    if (config->func == MXC_GPIO_FUNC_OUT) {
        p.output_enable |= config->mask;
    } else {
        p.output_enable &= ~config->mask;
    }
    if (config->pad == MXC_GPIO_PAD_PULL_UP) {
        p.pull_up |= config->mask;
    } else {
        p.pull_up &= ~config->mask;
    }
    return E_NO_ERROR;
}

void MXC_GPIO_OutSet(uint8_t port, uint32_t mask) { ports[port].out |= mask; }
void MXC_GPIO_OutClr(uint8_t port, uint32_t mask) { ports[port].out &= ~mask; }
uint32_t MXC_GPIO_OutGet(uint8_t port, uint32_t mask) { return ports[port].out & mask; }

uint32_t MXC_GPIO_InGet(uint8_t port, uint32_t mask) {
    const port_state &p = ports[port];
    return ((p.out & p.output_enable) | (p.pull_up & ~p.output_enable)) & mask;
}

bool chip_gpio_output_level(uint8_t port, uint8_t pin) {
    return (ports[port].out >> pin) & 1;
}
