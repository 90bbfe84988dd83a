// GPIO model: the register blocks of ports 0-4 and the always-on domain's
// port-4 control, and what each pad does to its pin's wire (sim/pins.h).
//
// After every register write the pads of the port concerned are worked out
// again, and each pad whose contribution changed drives its wire anew:
//   ports 0-3: a GPIO pad (en0 set) with outen set drives its `out` bit
//     strongly; a pad given to a peripheral that drives it (a running UART's
//     TX, idle high) has the peripheral's drive; otherwise (an input, or an
//     alternate function whose peripheral drives nothing in this model: the
//     buses show their traffic as trace lines instead) the pad only pulls,
//     when padctrl0/padctrl1 ask for it: 25 kOhm, or 1 MOhm with `ps` set;
//   port 4: OE set (and the outen alternate bit clear) drives DO strongly;
//     PE clear pulls 25 kOhm towards DO.
// The input side follows the wires: each pad's `in` bit (when `inen` has it)
// and port 4's IN bits are kept equal to the wire's level. Reading them
// takes time (mxc_register.h): 100 ns a read, about what one poll of a pin
// (the load and the code around it) takes at the core's 120 MHz.
//
// Power-on state: every pad a GPIO input with its input buffer on, no pull,
// latches low; port 4's pads inputs with their pulls disabled.
#include "ports/analog/chip/mxc_gpio.h"

#include "ports/analog/chip/mxc_mcr.h"
#include "ports/analog/chip/model/chip_model.h"
#include "sim/clock.h"
#include "sim/pins.h"

mxc_gpio_regs_t chip_gpio[MXC_CFG_GPIO_INSTANCES];
mxc_mcr_regs_t chip_mcr;

namespace {

constexpr unsigned PADS_PER_PORT[MXC_CFG_GPIO_INSTANCES] = {32, 32, 32, 10, 2};
constexpr uint32_t PULL_OHMS = 25000;
constexpr uint32_t WEAK_PULL_OHMS = 1000000;
constexpr uint64_t SAMPLE_READ_NS = 100;

sim_pin_source_t pad_source[MXC_CFG_GPIO_INSTANCES][32];
bool attached = false;

unsigned pin_of(unsigned port, unsigned pad) { return port * 32 + pad; }

sim_drive pad_drive(unsigned port, unsigned pad) {
    if (port == 4) {
        mxc_mcr_gpio4_bits_t bits = mxc_mcr_gpio4_bits(pad);
        uint32_t ctrl = chip_mcr.gpio4_ctrl.value;
        bool high = (ctrl & bits.out) != 0;
        if ((ctrl & bits.output_enable) && !(chip_mcr.outen & bits.alternate)) {
            return sim_drive::strong(high);
        }
        return (ctrl & bits.pull_disable) ? sim_drive::released() : sim_drive::pull(high, PULL_OHMS);
    }
    const mxc_gpio_regs_t &g = chip_gpio[port];
    uint32_t b = 1u << pad;
    if ((g.en0 & b) && (g.outen & b)) {
        return sim_drive::strong((g.out & b) != 0);
    }
    sim_drive peripheral;
    unsigned alternate = ((g.en1 & b) ? 1 : 0) | ((g.en2 & b) ? 2 : 0);
    if (!(g.en0 & b) && chip_uart_pad_drive(port, pad, alternate, peripheral)) {
        return peripheral;
    }
    bool up = (g.padctrl0 & b) && !(g.padctrl1 & b);
    bool down = !(g.padctrl0 & b) && (g.padctrl1 & b);
    if (!up && !down) {
        return sim_drive::released();
    }
    return sim_drive::pull(up, (g.ps & b) ? WEAK_PULL_OHMS : PULL_OHMS);
}

// The input side of one pad from its wire.
void update_input(unsigned port, unsigned pad) {
    bool level = sim_pin_level(pin_of(port, pad));
    if (port == 4) {
        uint32_t in = mxc_mcr_gpio4_bits(pad).in;
        chip_mcr.gpio4_ctrl.value = level ? (chip_mcr.gpio4_ctrl.value | in) : (chip_mcr.gpio4_ctrl.value & ~in);
        return;
    }
    mxc_gpio_regs_t &g = chip_gpio[port];
    uint32_t b = 1u << pad;
    g.in.value = (level && (g.inen & b)) ? (g.in.value | b) : (g.in.value & ~b);
}

void update_port(unsigned port) {
    if (!attached) {
        return;
    }
    for (unsigned pad = 0; pad < PADS_PER_PORT[port]; ++pad) {
        sim_pin_drive(pad_source[port][pad], pad_drive(port, pad));
        update_input(port, pad);
    }
}

void wire_changed(void *, unsigned pin, bool, bool) { update_input(pin / 32, pin % 32); }

// Write-1-to-set and write-1-to-clear registers change their companion.
void write_gpio_register(mxc_gpio_regs_t &g, mxc_reg32_t *reg, uint32_t value) {
    struct pair {
        mxc_reg32_t *set, *clr, *target;
    };
    const pair pairs[] = {{&g.en0_set, &g.en0_clr, &g.en0},
                          {&g.en1_set, &g.en1_clr, &g.en1},
                          {&g.en2_set, &g.en2_clr, &g.en2},
                          {&g.outen_set, &g.outen_clr, &g.outen},
                          {&g.out_set, &g.out_clr, &g.out}};
    for (const pair &p : pairs) {
        if (reg == p.set) {
            p.target->value = p.target->value | value;
            return;
        }
        if (reg == p.clr) {
            p.target->value = p.target->value & ~value;
            return;
        }
    }
    if (reg != &g.in) {  // read-only
        reg->value = value;
    }
}

}  // namespace

void chip_register_sample(const mxc_reg32_t *) { sim_clock_busy_wait(SAMPLE_READ_NS); }

bool chip_gpio_register_write(mxc_reg32_t *reg, uint32_t value) {
    for (unsigned port = 0; port < MXC_CFG_GPIO_INSTANCES; ++port) {
        if (chip_register_index(chip_gpio[port], reg) >= 0) {
            write_gpio_register(chip_gpio[port], reg, value);
            if (port < 4) {  // port 4's pads are the always-on domain's
                update_port(port);
            }
            return true;
        }
    }
    if (chip_register_index(chip_mcr, reg) >= 0) {
        if (reg == &chip_mcr.gpio4_ctrl) {
            constexpr uint32_t IN_BITS = MXC_F_MCR_GPIO4_CTRL_P40_IN | MXC_F_MCR_GPIO4_CTRL_P41_IN;
            value = (value & ~IN_BITS) | (chip_mcr.gpio4_ctrl.value & IN_BITS);
        }
        reg->value = value;
        update_port(4);
        return true;
    }
    return false;
}

void chip_gpio_refresh(unsigned port) {
    if (port < MXC_CFG_GPIO_INSTANCES) {
        update_port(port);
    }
}

void chip_gpio_attach() {
    for (unsigned port = 0; port < 4; ++port) {
        chip_gpio[port].en0.value = 0xFFFFFFFF;
        chip_gpio[port].inen.value = 0xFFFFFFFF;
    }
    chip_mcr.gpio4_ctrl.value = MXC_F_MCR_GPIO4_CTRL_P40_PE | MXC_F_MCR_GPIO4_CTRL_P41_PE;
    for (unsigned port = 0; port < MXC_CFG_GPIO_INSTANCES; ++port) {
        for (unsigned pad = 0; pad < PADS_PER_PORT[port]; ++pad) {
            pad_source[port][pad] = sim_pin_add_source(pin_of(port, pad), "chip", true);
            sim_pin_watch(pin_of(port, pad), wire_changed, nullptr);
        }
    }
    attached = true;
    for (unsigned port = 0; port < MXC_CFG_GPIO_INSTANCES; ++port) {
        update_port(port);
    }
}
