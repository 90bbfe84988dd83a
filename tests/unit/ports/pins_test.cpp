// Pin claims, the pad reset between runs (port 4 through the always-on
// domain) and the controllers' pin maps, over the simulated chip.
#include "ports/analog/common-hal/microcontroller/Pin.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ports/analog/chip/mxc_mcr.h"
#include "ports/analog/peripherals/max32690/pin_maps.h"
#include "ports/analog/peripherals/max32690/pins.h"
#include "sim/pins.h"

namespace {

// Flattens port and pad into one wire number, 32 pads to a port, so P1_3 becomes 1 * 32 + 3 = 35.
// The sim_pin calls below are indexed by this number.
unsigned wire(const mcu_pin_obj_t *pin) { return pin->port * 32 + mcu_pin_pad(pin); }

TEST(PinClaims, ClaimReleaseAndTheResetBetweenRuns) {
    // Claims are global state, so the test begins by dropping those left by earlier tests.
    reset_all_pins();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(nullptr));
    // Null stands for no pin: it reads as free, and claiming it must do nothing harmful.
    common_hal_mcu_pin_claim(nullptr);
    common_hal_mcu_pin_claim(&pin_P1_3);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P1_3));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P0_3));  // same pad, other port
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_4));
    common_hal_reset_pin(&pin_P1_3);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P1_3));  // a reset keeps the claim
    common_hal_mcu_pin_release(&pin_P1_3);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_3));

    common_hal_mcu_pin_claim(&pin_P1_3);
    common_hal_mcu_pin_claim(&pin_P4_1);
    common_hal_mcu_pin_claim(&pin_P2_9);
    common_hal_never_reset_pin(&pin_P2_9);
    // Set by hand so that the reset has something visible to clear on P1_3 and something to leave
    // alone on P2_9.
    MXC_GPIO2->padctrl0 |= 1u << 9;
    MXC_GPIO1->padctrl0 |= 1u << 3;
    reset_all_pins();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_3));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P4_1));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P2_9));
    EXPECT_EQ(MXC_GPIO1->padctrl0 & (1u << 3), 0u);
    EXPECT_NE(MXC_GPIO2->padctrl0 & (1u << 9), 0u);  // never reset: left as it was
    // A release has to end the claim even of a never-reset pin, and the reset that follows must
    // not bring it back.
    common_hal_mcu_pin_release(&pin_P2_9);
    reset_all_pins();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P2_9));
}

TEST(PinReset, PadsLetGoOfTheirWiresOnEveryPort) {
    // Ports 0 and 3 take the GPIO register checks below, port 4 the MCR ones.
    for (const mcu_pin_obj_t *pin : {&pin_P0_7, &pin_P3_9, &pin_P4_0, &pin_P4_1}) {
        mxc_gpio_cfg_t out = {gpio_ports[pin->port], pin->mask, MXC_GPIO_FUNC_OUT, MXC_GPIO_PAD_PULL_UP,
                              MXC_GPIO_VSSEL_VDDIO, MXC_GPIO_DRVSTR_0};
        ASSERT_EQ(MXC_GPIO_Config(&out), 0);
        MXC_GPIO_OutSet(gpio_ports[pin->port], pin->mask);
        // Proves that the pad really drove its wire high, without which the check after the reset
        // would pass for nothing.
        EXPECT_TRUE(sim_pin_driven(wire(pin)));
        EXPECT_TRUE(sim_pin_level(wire(pin)));
        common_hal_reset_pin(pin);
        EXPECT_FALSE(sim_pin_driven(wire(pin))) << wire(pin);
        if (pin->port < 4) {
            const mxc_gpio_regs_t *g = gpio_ports[pin->port];
            uint32_t b = pin->mask;
            EXPECT_EQ((g->en0 | g->en1 | g->en2 | g->padctrl0 | g->padctrl1 | g->inten) & b, 0u);
            EXPECT_EQ(g->inen & b, b);
            // outen is expected to stay set although the wire is no longer driven, so this bit
            // alone does not tell whether a pad drives.
            EXPECT_EQ(g->outen & b, b);
        } else {
            mxc_mcr_gpio4_bits_t bits = mxc_mcr_gpio4_bits(mcu_pin_pad(pin));
            // One comparison covers two bits: output enable must be clear and pull disable must be
            // set.
            EXPECT_EQ(MXC_MCR->gpio4_ctrl & (bits.output_enable | bits.pull_disable), bits.pull_disable);
            EXPECT_EQ(MXC_MCR->outen & bits.alternate, 0u);
        }
    }
}

struct map_case {
    const char *what;
    const mxc_gpio_cfg_t *maps;
    size_t count;
    const mcu_pin_obj_t *pins[3];
    // The peripheral number the lookup should return, or -1 when no entry fits.
    int instance;
};

const map_case map_cases[] = {
    {"I2C0 SDA, SCL", i2c_maps, NUM_I2C, {&pin_P2_7, &pin_P2_8}, 0},
    {"I2C0 swapped", i2c_maps, NUM_I2C, {&pin_P2_8, &pin_P2_7}, 0},
    {"I2C2", i2c_maps, NUM_I2C, {&pin_P1_7, &pin_P1_8}, 2},
    {"the pads of I2C0 with one pin on another port", i2c_maps, NUM_I2C, {&pin_P2_7, &pin_P0_8}, -1},
    {"the same the other way round", i2c_maps, NUM_I2C, {&pin_P0_7, &pin_P2_8}, -1},
    {"the pads of I2C2 on port 0", i2c_maps, NUM_I2C, {&pin_P0_7, &pin_P0_8}, -1},
    {"one pin twice", i2c_maps, NUM_I2C, {&pin_P2_7, &pin_P2_7}, -1},
    {"I2C0's other pins", i2c_maps_extra, NUM_I2C, {&pin_P0_30, &pin_P0_31}, 0},
    {"SPI3 in any order", spi_maps, NUM_SPI, {&pin_P0_21, &pin_P0_16, &pin_P0_20}, 3},
    {"SPI1 with its clock on port 2", spi_maps, NUM_SPI, {&pin_P1_26, &pin_P1_28, &pin_P2_29}, -1},
    {"SPI with a pin missing", spi_maps, NUM_SPI, {&pin_P1_1, &pin_P1_2, nullptr}, -1},
    {"UART3", uart_maps, NUM_UART, {&pin_P3_0, &pin_P3_1}, 3},
    {"UART0 on port 1's pads", uart_maps, NUM_UART, {&pin_P1_11, &pin_P1_12}, -1},
};

TEST(PinMaps, APinSetMatchesOnlyAnEntryOnItsOwnPort) {
    for (const map_case &c : map_cases) {
        // The spi_maps test keeps the count at 3 for the row whose third pin is null. Judged by
        // that pin alone, it would be looked up as a pair.
        size_t n = c.pins[2] || c.maps == spi_maps ? 3 : 2;
        EXPECT_EQ(pin_map_find(c.maps, c.count, c.pins, n), c.instance) << c.what;
    }
}

}  // namespace
