// SPI controller model: the five controllers' registers (mxc_spi.h) over the
// targets attached to their buses (spi_model.h).
//
// Like the I2C model it works synchronously: a byte into the transmit FIFO,
// a START or a byte taken from the receive FIFO lets the transfer go on at
// once, as far as the FIFOs allow, and the simulated clock advances by the
// bus time of every character (its bits at the SCK rate).
//
// Each transfer is one trace line when it ends: "spi spi0 9f 00 00 00 -> ff
// ef 40 14", the bytes sent and then the bytes received (the first 16 of
// each).
#include "ports/analog/chip/mxc_spi.h"

#include <vector>

#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/model/spi_model.h"
#include "sim/clock.h"
#include "sim/pins.h"
#include "sim/text.h"
#include "sim/trace.h"

// Turns accesses to the SPI registers into exchanges with the attached targets. A write goes
// through write_register(), which changes the registers or FIFOs and then calls run(); that
// repeats step(), one character at a time, until the FIFOs hold it up or the count is used up and
// finish() ends the transfer. Taking a byte from the receive FIFO calls run() too, since it may
// have made room. After the steps, update_status() copies the FIFO levels and the busy state into
// the registers for the firmware to see.
mxc_spi_regs_t chip_spi[MXC_SPI_INSTANCES];

namespace {

static_assert(CHIP_SPI_BUSES == MXC_SPI_INSTANCES);
constexpr unsigned TRACE_BYTES = 16;

struct attachment {
    chip_spi_target *target;
    int select;
    bool selected;
};

struct controller {
    chip_fifo<MXC_SPI_FIFO_DEPTH> tx;
    chip_fifo<MXC_SPI_FIFO_DEPTH> rx;
    bool active = false;
    bool ss0 = false;
    unsigned chars_left = 0;
    bool running = false;
    uint8_t sent[TRACE_BYTES];
    uint8_t received[TRACE_BYTES];
    unsigned traced = 0;
};
controller controllers[MXC_SPI_INSTANCES];
std::vector<attachment *> buses[MXC_SPI_INSTANCES];

void set_selected(attachment &a, bool selected) {
    // Only a change is passed on, so a repeated level does not call select() or deselect() a
    // second time.
    if (a.selected != selected) {
        a.selected = selected;
        if (selected) {
            a.target->select();
        } else {
            a.target->deselect();
        }
    }
}

void pin_changed(void *context, unsigned, bool level, bool) {
    // Chip selects are active low: a low pin selects the target.
    set_selected(*static_cast<attachment *>(context), !level);
}

void set_ss0(unsigned i, bool asserted) {
    controllers[i].ss0 = asserted;
    for (attachment *a : buses[i]) {
        if (a->select == CHIP_SPI_SELECT_SS0) {
            set_selected(*a, asserted);
        }
    }
}

unsigned data_bits(unsigned i) {
    unsigned bits = (chip_spi[i].ctrl2.value & MXC_F_SPI_CTRL2_NUMBITS) >> MXC_F_SPI_CTRL2_NUMBITS_POS;
    // A field of 0 stands for 16 bits.
    return bits ? bits : 16;
}

uint64_t clock_period_ns(unsigned i) {
    uint32_t clkctrl = chip_spi[i].clkctrl.value;
    uint64_t period = ((clkctrl >> MXC_F_SPI_CLKCTRL_LO_POS) & 0xFF) + ((clkctrl >> MXC_F_SPI_CLKCTRL_HI_POS) & 0xFF);
    uint32_t clkdiv = (clkctrl >> MXC_F_SPI_CLKCTRL_CLKDIV_POS) & 0xF;
    // The low and high times add up to the clock cycles of one bit, doubled clkdiv times: 2 and 2
    // with a clkdiv of 1 make 8 cycles. If both times are 0, 2 cycles are used.
    return ((period ? period : 2) << clkdiv) * 1000000000u / MXC_SPI_PERIPH_CLOCK_HZ;
}

void put_bytes(char *&p, char *end, const uint8_t *bytes, unsigned n) {
    for (unsigned k = 0; k < n; ++k) {
        p = sim_put_text(p, end, bytes[k] < 16 ? " 0" : " ");
        p = sim_put_hex(p, end, bytes[k]);
    }
}

void trace_transfer(unsigned i) {
    controller &c = controllers[i];
    char detail[48 + 6 * TRACE_BYTES];
    // Leaves the last byte of the buffer for the terminating zero.
    char *end = detail + sizeof detail - 1;
    char *p = sim_put_decimal(sim_put_text(detail, end, "spi"), end, i);
    unsigned shown = c.traced < TRACE_BYTES ? c.traced : TRACE_BYTES;
    put_bytes(p, end, c.sent, shown);
    p = sim_put_text(p, end, " ->");
    put_bytes(p, end, c.received, shown);
    if (c.traced > TRACE_BYTES) {
        p = sim_put_text(sim_put_decimal(sim_put_text(p, end, " ... ("), end, c.traced), end, " bytes)");
    }
    *p = 0;
    sim_trace("spi", detail);
    c.traced = 0;
}

void update_status(unsigned i) {
    controller &c = controllers[i];
    mxc_spi_regs_t &regs = chip_spi[i];
    // The level fields are cleared first, so whatever the firmware wrote there gives way to the
    // real FIFO counts.
    uint32_t dma = regs.dma.value & ~((MXC_F_SPI_DMA_LVL_MASK << MXC_F_SPI_DMA_TX_LVL_POS) |
                                      (MXC_F_SPI_DMA_LVL_MASK << MXC_F_SPI_DMA_RX_LVL_POS));
    regs.dma.value = dma | (c.tx.count << MXC_F_SPI_DMA_TX_LVL_POS) | (c.rx.count << MXC_F_SPI_DMA_RX_LVL_POS);
    regs.stat.value = c.active ? MXC_F_SPI_STAT_BUSY : 0;
}

void finish(unsigned i) {
    controller &c = controllers[i];
    c.active = false;
    chip_spi[i].intfl.value = chip_spi[i].intfl.value | MXC_F_SPI_INTFL_MST_DONE;
    // With SS_CTRL set, SS0 stays asserted after the transfer, so the next one continues the same
    // selection.
    if (!(chip_spi[i].ctrl0.value & MXC_F_SPI_CTRL0_SS_CTRL)) {
        set_ss0(i, false);
    }
    trace_transfer(i);
}

// One character; false when the FIFOs hold the transfer up.
bool step(unsigned i) {
    controller &c = controllers[i];
    mxc_spi_regs_t &regs = chip_spi[i];
    // Checked before the FIFOs, so the last character needs no further data to end the transfer,
    // and a START with a count of 0 finishes at once.
    if (c.chars_left == 0) {
        finish(i);
        return false;
    }
    unsigned bits = data_bits(i);
    unsigned bytes = bits > 8 ? 2 : 1;
    bool keep = regs.dma.value & MXC_F_SPI_DMA_RX_FIFO_EN;
    // Nothing is popped until the whole character can go: 12 bits need two bytes waiting and, if
    // received bytes are kept, two free places. Taking one byte early would split the character.
    if (c.tx.count < bytes || (keep && c.rx.count + bytes > MXC_SPI_FIFO_DEPTH)) {
        return false;
    }
    uint16_t out = c.tx.pop();
    if (bytes == 2) {
        out = uint16_t(out | c.tx.pop() << 8);
    }
    // For 12 bits this is 0x0FFF; the unused high bits of the second byte are dropped.
    uint16_t mask = uint16_t((1u << bits) - 1);
    out &= mask;
    sim_clock_busy_wait(clock_period_ns(i) * bits);
    unsigned mode = ((regs.ctrl2.value & MXC_F_SPI_CTRL2_CLKPHA) ? 1 : 0) |
                    ((regs.ctrl2.value & MXC_F_SPI_CTRL2_CLKPOL) ? 2 : 0);
    // Starts as all ones, which is what is received when no target is selected; the answers of
    // selected targets are ANDed in.
    uint16_t in = mask;
    for (attachment *a : buses[i]) {
        if (a->selected) {
            in &= a->target->exchange(out, bits, mode);
        }
    }
    for (unsigned k = 0; k < bytes; ++k) {
        uint8_t sent = uint8_t(out >> (8 * k)), received = uint8_t(in >> (8 * k));
        if (c.traced < TRACE_BYTES) {
            c.sent[c.traced] = sent;
            c.received[c.traced] = received;
        }
        ++c.traced;
        // With the receive FIFO off, incoming bytes are dropped, so a transfer that only sends
        // cannot stall on a full FIFO.
        if (keep) {
            c.rx.push(received);
        }
    }
    --c.chars_left;
    return true;
}

void run(unsigned i) {
    controller &c = controllers[i];
    // A register access made while a step is under way must not start a second loop in the middle
    // of a character. It only updates the status, and the outer loop picks up its effect.
    if (!c.running) {
        c.running = true;
        while (c.active && step(i)) {
        }
        c.running = false;
    }
    update_status(i);
}

void write_register(unsigned i, mxc_reg32_t *reg, uint32_t value) {
    mxc_spi_regs_t &regs = chip_spi[i];
    controller &c = controllers[i];
    if (reg == &regs.ctrl0) {
        // START is a trigger and is not stored, so it reads back as 0.
        regs.ctrl0.value = value & ~MXC_F_SPI_CTRL0_START;
        if (!(value & MXC_F_SPI_CTRL0_EN)) {
            // Disabling in the middle of a transfer still traces the bytes exchanged so far, but
            // MST_DONE is not set.
            if (c.traced) {
                trace_transfer(i);
            }
            c.active = false;
            c.tx.clear();
            c.rx.clear();
            set_ss0(i, false);
        } else if ((value & MXC_F_SPI_CTRL0_START) && !c.active) {
            c.active = true;
            // The count is taken at START; writing ctrl1 later does not alter the transfer under
            // way.
            c.chars_left = regs.ctrl1.value & MXC_F_SPI_CTRL1_TX_NUM_CHAR;
            set_ss0(i, true);
        }
    } else if (reg == &regs.stat) {
        // The status is read-only: the write is swallowed here.
        return;
    } else if (reg == &regs.intfl) {
        // Writing a 1 clears that flag, and flags written as 0 stay as they are.
        regs.intfl.value = regs.intfl.value & ~value;
    } else if (reg == &regs.dma) {
        // The flush bits act once and are not kept.
        regs.dma.value = value & ~(MXC_F_SPI_DMA_TX_FLUSH | MXC_F_SPI_DMA_RX_FLUSH);
        if (value & MXC_F_SPI_DMA_TX_FLUSH) {
            c.tx.clear();
        }
        if (value & MXC_F_SPI_DMA_RX_FLUSH) {
            c.rx.clear();
        }
    } else if (reg == &regs.fifo8) {
        c.tx.push(uint8_t(value));
    } else {
        reg->value = value;
    }
    // Run after nearly every write, because a byte sent, a flush or a changed setting may let a
    // waiting transfer go on.
    run(i);
}

}  // namespace

bool chip_spi_register_write(mxc_reg32_t *reg, uint32_t value) {
    for (unsigned i = 0; i < MXC_SPI_INSTANCES; ++i) {
        if (chip_register_index(chip_spi[i], reg) >= 0) {
            write_register(i, reg, value);
            return true;
        }
    }
    return false;
}

// Only the FIFO has a side effect when read; for other registers, false makes the caller return
// the stored value.
bool chip_spi_register_read(mxc_reg32_t *reg, uint32_t *value) {
    for (unsigned i = 0; i < MXC_SPI_INSTANCES; ++i) {
        if (reg == &chip_spi[i].fifo8) {
            *value = controllers[i].rx.pop();
            run(i);
            return true;
        }
    }
    return false;
}

void chip_spi_attach(unsigned bus, chip_spi_target *target, int select) {
    // Allocated singly because the pin watcher keeps this address. A target that is always
    // selected starts out so, without a call to select().
    auto *a = new attachment{target, select, select == CHIP_SPI_SELECT_ALWAYS};
    buses[bus].push_back(a);
    if (select >= 0) {
        sim_pin_watch(unsigned(select), pin_changed, a);
    }
}
