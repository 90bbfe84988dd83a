// GPIO functions of the vendor library stand-in, written against the
// registers alone (mxc_gpio.h, mxc_mcr.h), as the vendor's library is: the
// same code runs on the board and over the simulated chip's registers.
//
// Port 4's two pads are reached through MXC_MCR->gpio4_ctrl: a function given
// MXC_GPIO4 translates pad bits 0 and 1 into that register's bits.
#include "ports/analog/chip/mxc_gpio.h"

#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_mcr.h"

namespace {

// Callers mask with this before the port-4 helpers run, so higher bits are dropped and not
// reported: a mask of 0x6 sets up pad 1 and still returns E_NO_ERROR.
constexpr uint32_t PORT4_PADS = 0x3;

bool is_port4(const mxc_gpio_regs_t *port) { return port == MXC_GPIO4; }

// Applies `fn(bits)` to the gpio4_ctrl bits of each port-4 pad in `mask`.
template <typename Fn>
void for_port4_pads(uint32_t mask, Fn fn) {
    for (unsigned pad = 0; pad < 2; ++pad) {
        if (mask & (1u << pad)) {
            fn(mxc_mcr_gpio4_bits(pad));
        }
    }
}

// The alternate bit in MXC_MCR->outen decides whether the pad is a GPIO; output_enable in
// gpio4_ctrl then gives the direction. The four alternate functions are not told apart here: each
// sets the same bit and leaves output_enable as it was.
int set_function_port4(mxc_gpio_func_t func, uint32_t mask) {
    for_port4_pads(mask, [func](const mxc_mcr_gpio4_bits_t &bits) {
        if (func == MXC_GPIO_FUNC_IN || func == MXC_GPIO_FUNC_OUT) {
            MXC_MCR->outen &= ~bits.alternate;
            if (func == MXC_GPIO_FUNC_OUT) {
                MXC_MCR->gpio4_ctrl |= bits.output_enable;
            } else {
                MXC_MCR->gpio4_ctrl &= ~bits.output_enable;
            }
        } else {
            MXC_MCR->outen |= bits.alternate;
        }
    });
    return E_NO_ERROR;
}

// Port 4 has no separate bit for the pull's direction: with the pull enabled, `out` selects up (1)
// or down (0). MXC_GPIO_OutSet and MXC_GPIO_OutClr write that same bit, so a later call to either
// also changes the direction chosen here. The weak variants act like the plain ones.
void set_pad_port4(mxc_gpio_pad_t pad, uint32_t mask) {
    for_port4_pads(mask, [pad](const mxc_mcr_gpio4_bits_t &bits) {
        switch (pad) {
        case MXC_GPIO_PAD_NONE:
            MXC_MCR->gpio4_ctrl |= bits.pull_disable;
            break;
        case MXC_GPIO_PAD_PULL_UP:
        case MXC_GPIO_PAD_WEAK_PULL_UP:
            // One write both enables the pull and sets its direction, so the register does not
            // pass through a pull-down on the way.
            MXC_MCR->gpio4_ctrl = (MXC_MCR->gpio4_ctrl & ~bits.pull_disable) | bits.out;
            break;
        case MXC_GPIO_PAD_PULL_DOWN:
        case MXC_GPIO_PAD_WEAK_PULL_DOWN:
            MXC_MCR->gpio4_ctrl &= ~(bits.pull_disable | bits.out);
            break;
        }
    });
}

// The caller must have checked the port, as it is dereferenced here without a test. padctrl0
// selects pull-up and padctrl1 pull-down; the opposite bit is cleared first, so this code does not
// leave a pad with both set, even between the two writes.
void set_pad(mxc_gpio_regs_t *port, mxc_gpio_pad_t pad, uint32_t mask) {
    switch (pad) {
    case MXC_GPIO_PAD_NONE:
        port->padctrl0 &= ~mask;
        port->padctrl1 &= ~mask;
        // With no pull there is no strength to choose, so ps keeps its earlier value.
        return;
    case MXC_GPIO_PAD_PULL_UP:
    case MXC_GPIO_PAD_WEAK_PULL_UP:
        port->padctrl1 &= ~mask;
        port->padctrl0 |= mask;
        break;
    case MXC_GPIO_PAD_PULL_DOWN:
    case MXC_GPIO_PAD_WEAK_PULL_DOWN:
        port->padctrl0 &= ~mask;
        port->padctrl1 |= mask;
        break;
    }
    if (pad == MXC_GPIO_PAD_WEAK_PULL_UP || pad == MXC_GPIO_PAD_WEAK_PULL_DOWN) {
        port->ps |= mask;
    } else {
        port->ps &= ~mask;
    }
}

}  // namespace

mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned index) {
    switch (index) {
    case 0: return MXC_GPIO0;
    case 1: return MXC_GPIO1;
    case 2: return MXC_GPIO2;
    case 3: return MXC_GPIO3;
    case 4: return MXC_GPIO4;
    default: return nullptr;
    }
}

// Finds the index by comparing pointers, and so serves as the validity check of the functions
// below. MXC_CFG_GPIO_INSTANCES must not exceed the cases in MXC_GPIO_GET_GPIO: past them that
// function returns null, and a null port would match.
int MXC_GPIO_GET_IDX(const mxc_gpio_regs_t *port) {
    for (unsigned i = 0; i < MXC_CFG_GPIO_INSTANCES; ++i) {
        if (MXC_GPIO_GET_GPIO(i) == port) {
            return int(i);
        }
    }
    return -1;
}

int MXC_GPIO_Init(uint32_t port_mask) {
    return (port_mask & ~MXC_GPIO_PORT_ALL) ? E_BAD_PARAM : E_NO_ERROR;
}

// Checks the port before touching a register, then hands port 4 to its own helper. For the other
// ports en0 chooses between GPIO and alternate function, and en1 and en2 say which alternate.
int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask) {
    if (MXC_GPIO_GET_IDX(port) < 0 || func > MXC_GPIO_FUNC_ALT4) {
        return E_BAD_PARAM;
    }
    if (is_port4(port)) {
        return set_function_port4(func, mask & PORT4_PADS);
    }
    switch (func) {
    case MXC_GPIO_FUNC_IN:
    case MXC_GPIO_FUNC_OUT:
        // The latch and direction first, then the pad becomes a GPIO.
        if (func == MXC_GPIO_FUNC_OUT) {
            port->outen_set = mask;
        } else {
            port->outen_clr = mask;
        }
        port->en1_clr = mask;
        port->en2_clr = mask;
        // Outputs get their input enabled too. This is a read-modify-write, unlike the set and
        // clear registers around it, which take the mask alone.
        port->inen |= mask;
        port->en0_set = mask;
        return E_NO_ERROR;
    default: {
        // The distance from ALT1 is split into two bits, the low one for en1 and the high one for
        // en2: distance 0 clears both, 2 sets en2 alone and 3 sets both.
        unsigned alternate = unsigned(func - MXC_GPIO_FUNC_ALT1);
        port->en0_clr = mask;
        if (alternate & 1) {
            port->en1_set = mask;
        } else {
            port->en1_clr = mask;
        }
        if (alternate & 2) {
            port->en2_set = mask;
        } else {
            port->en2_clr = mask;
        }
        return E_NO_ERROR;
    }
    }
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *config) {
    if (!config) {
        return E_NULL_PTR;
    }
    mxc_gpio_regs_t *port = config->port;
    // This call also validates the port: a null or unknown one returns E_BAD_PARAM here, before
    // set_pad would dereference it.
    int result = MXC_GPIO_RevA_SetAF(port, config->func, config->mask);
    if (result != E_NO_ERROR) {
        return result;
    }
    // For port 4 the configuration ends with the pull; vssel and drvstr in `config` are ignored.
    if (is_port4(port)) {
        set_pad_port4(config->pad, config->mask & PORT4_PADS);
        return E_NO_ERROR;
    }
    set_pad(port, config->pad, config->mask);
    MXC_GPIO_SetVSSEL(port, config->vssel, config->mask);
    // drvstr is a two-bit number spread over ds0 (low bit) and ds1 (high bit): a value of 2 clears
    // ds0 and sets ds1 for the masked pads.
    if (config->drvstr & 1) {
        port->ds0 |= config->mask;
    } else {
        port->ds0 &= ~config->mask;
    }
    if (config->drvstr & 2) {
        port->ds1 |= config->mask;
    } else {
        port->ds1 &= ~config->mask;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    if (MXC_GPIO_GET_IDX(port) < 0) {
        return E_BAD_PARAM;
    }
    if (is_port4(port)) {
        return E_NO_ERROR;  // the always-on domain has a supply of its own
    }
    if (vssel == MXC_GPIO_VSSEL_VDDIOH) {
        port->vssel |= mask;
    } else {
        port->vssel &= ~mask;
    }
    return E_NO_ERROR;
}

void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        for_port4_pads(mask, [](const mxc_mcr_gpio4_bits_t &bits) { MXC_MCR->gpio4_ctrl |= bits.out; });
        return;
    }
    port->out_set = mask;
}

void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        for_port4_pads(mask, [](const mxc_mcr_gpio4_bits_t &bits) { MXC_MCR->gpio4_ctrl &= ~bits.out; });
        return;
    }
    port->out_clr = mask;
}

// Pad bits (0 and 1) of the port-4 pads whose gpio4_ctrl bit `field` is set.
uint32_t port4_pads_with(uint32_t mxc_mcr_gpio4_bits_t::*field) {
    // Read once, so that both pads are reported from the same moment.
    uint32_t ctrl = MXC_MCR->gpio4_ctrl;
    uint32_t pads = 0;
    for (unsigned pad = 0; pad < 2; ++pad) {
        if (ctrl & mxc_mcr_gpio4_bits(pad).*field) {
            pads |= 1u << pad;
        }
    }
    return pads;
}

uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask) {
    return (is_port4(port) ? port4_pads_with(&mxc_mcr_gpio4_bits_t::out) : uint32_t(port->out)) & mask;
}

// Bits stay in their pad positions: a high pad 4 read with mask 0x10 gives 0x10, not 1, so callers
// should test for non-zero.
uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask) {
    return (is_port4(port) ? port4_pads_with(&mxc_mcr_gpio4_bits_t::in) : uint32_t(port->in)) & mask;
}
