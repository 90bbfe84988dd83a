// The controllers' pin maps (see pin_maps.h).
#include "ports/analog/peripherals/max32690/pin_maps.h"

namespace {
// Lists the pads each serial controller can use and finds the controller a set of pins belongs to.
// The tables hold masks built by pads(), where pads(7, 8) gives 0x180; pin_map_find builds the
// same kind of mask from the caller's pins and compares it, with the port, against each row in
// turn. The row's position is the result, so reordering rows changes which controller is picked.
constexpr uint32_t pads(unsigned a, unsigned b) { return (1u << a) | (1u << b); }
constexpr uint32_t pads(unsigned a, unsigned b, unsigned c) { return pads(a, b) | (1u << c); }
}  // namespace

const mxc_gpio_cfg_t i2c_maps[NUM_I2C] = {
    {MXC_GPIO2, pads(7, 8), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO0, pads(11, 12), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO1, pads(7, 8), MXC_GPIO_FUNC_ALT3, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0},
};

const mxc_gpio_cfg_t i2c_maps_extra[NUM_I2C] = {
    {MXC_GPIO0, pads(30, 31), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_PULL_UP, MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO2, pads(17, 18), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_PULL_UP, MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO0, pads(13, 14), MXC_GPIO_FUNC_ALT3, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
};

// A match needs all three pads: P2.27 and P2.28 alone give 0x18000000, not row 0's 0x38000000, so
// they find nothing.
const mxc_gpio_cfg_t spi_maps[NUM_SPI] = {
    {MXC_GPIO2, pads(27, 28, 29), MXC_GPIO_FUNC_ALT2, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO1, pads(26, 28, 29), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO2, pads(2, 3, 4), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO0, pads(16, 20, 21), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO1, pads(1, 2, 3), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
};

const mxc_gpio_cfg_t uart_maps[NUM_UART] = {
    {MXC_GPIO2, pads(11, 12), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_WEAK_PULL_UP, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO2, pads(14, 16), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_WEAK_PULL_UP, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO1, pads(9, 10), MXC_GPIO_FUNC_ALT1, MXC_GPIO_PAD_WEAK_PULL_UP, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
    {MXC_GPIO3, pads(0, 1), MXC_GPIO_FUNC_ALT2, MXC_GPIO_PAD_WEAK_PULL_UP, MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0},
};

int pin_map_find(const mxc_gpio_cfg_t *maps, size_t count, const mcu_pin_obj_t *const *pins, size_t n_pins) {
    for (size_t entry = 0; entry < count; ++entry) {
        uint32_t mask = 0;
        bool same_port = true;
        for (size_t i = 0; i < n_pins; ++i) {
            if (pins[i]) {
                // Rows hold a register block, not a port number, so the pin's port indexes
                // gpio_ports and must be below NUM_GPIO_PORTS.
                same_port &= gpio_ports[pins[i]->port] == maps[entry].port;
                mask |= pins[i]->mask;
            }
        }
        // P1.7 and P1.8 give 0x180, the mask of both row 0 and row 2 of i2c_maps; the port test
        // leaves only row 2. With all pins null the mask stays 0, which no table row has.
        if (same_port && mask == maps[entry].mask) {
            return int(entry);
        }
    }
    return -1;
}
