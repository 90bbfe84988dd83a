// The per-port claim words and the pad reset.
#include "ports/analog/common-hal/microcontroller/Pin.h"

#include "ports/analog/chip/mxc_mcr.h"

namespace {
// Tracks pin use in two words per port, one bit per pad, and returns pads to their reset state
// through the registers. Claiming only sets a bit and resetting a pin only touches registers;
// releasing does both, and reset_all_pins does both for a whole port at a time. Claims are not
// counted, so one release frees a pin however often it was claimed.
uint32_t claimed_pins[NUM_GPIO_PORTS];
uint32_t never_reset_pins[NUM_GPIO_PORTS];

// Port 4's pads live in the always-on domain, out of reach of its GPIO block.
void reset_port4_pad(uint8_t pad) {
    // reset_all_pins walks pads 0 to 31 on each port, so port 4's pads 2 to 31 end here.
    if (pad > 1) {
        return;
    }
    mxc_mcr_gpio4_bits_t bits = mxc_mcr_gpio4_bits(pad);
    MXC_MCR->gpio4_ctrl = (MXC_MCR->gpio4_ctrl & ~bits.output_enable) | bits.pull_disable;
    MXC_MCR->outen &= ~bits.alternate;
}
}  // namespace

void reset_pin_number(uint8_t port, uint8_t pad) {
    if (port >= NUM_GPIO_PORTS || pad > 31) {
        return;
    }
    if (port == 4) {
        reset_port4_pad(pad);
        return;
    }
    mxc_gpio_regs_t *gpio = gpio_ports[port];
    uint32_t b = 1u << pad;
    gpio->en0_set = b;
    gpio->en0_clr = b;
    gpio->en1_clr = b;
    gpio->en2_clr = b;
    gpio->inen |= b;
    gpio->padctrl0 &= ~b;
    gpio->padctrl1 &= ~b;
    gpio->outen |= b;
    gpio->inten &= ~b;
}

void reset_all_pins() {
    for (uint8_t port = 0; port < NUM_GPIO_PORTS; ++port) {
        for (uint8_t pad = 0; pad < 32; ++pad) {
            if (!(never_reset_pins[port] & (1u << pad))) {
                reset_pin_number(port, pad);
            }
        }
        // Copying the word also claims a never-reset pin that was free: claimed 0b0011 with
        // never-reset 0b0110 becomes 0b0110.
        claimed_pins[port] = never_reset_pins[port];
    }
}

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return pin == nullptr || !(claimed_pins[pin->port] & pin->mask);
}

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    if (pin) {
        claimed_pins[pin->port] |= pin->mask;
    }
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin) {
        reset_pin_number(pin->port, mcu_pin_pad(pin));
    }
}

void common_hal_mcu_pin_release(const mcu_pin_obj_t *pin) {
    if (pin) {
        common_hal_reset_pin(pin);
        claimed_pins[pin->port] &= ~pin->mask;
        // Otherwise the next reset_all_pins would skip this pad and mark the freed pin as claimed
        // again.
        never_reset_pins[pin->port] &= ~pin->mask;
    }
}

void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin) {
        never_reset_pins[pin->port] |= pin->mask;
    }
}
