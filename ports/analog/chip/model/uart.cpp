// UART model: the four UARTs' registers, FIFOs and frame timing, and their
// lines to the parts outside (uart_model.h).
//
// Sending: while the baud clock runs, the transmit FIFO's first byte moves
// into the shift register (if flow control allows) and a simulator timer
// fires when its frame has taken its time; then the link hears the frame and
// the next byte moves in. Receiving: a frame that arrives goes into the
// receive FIFO, or is dropped with its error flag.
//
// The flags RX_THD and TX_HE follow the FIFO levels (writing 1 cannot clear
// them while their condition holds); the error flags stay until cleared. The
// interrupt line is raised when a flag that is enabled becomes set, or when
// an enabled flag is set already as its enable is written.
//
// Each UART's sent bytes are written to the board trace in bursts: one line
// "uart uart1 tx 68 65 6c" when the line goes quiet or 16 bytes have gone;
// lost and malformed frames give "uart uart1 rx-overrun", "rx-framing-error"
// and "rx-parity-error" lines.
#include "ports/analog/chip/model/uart_model.h"

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/mxc_uart.h"
#include "sim/clock.h"
#include "sim/interrupts.h"
#include "sim/text.h"
#include "sim/trace.h"

mxc_uart_regs_t chip_uart[MXC_UART_INSTANCES];

namespace {

static_assert(CHIP_UART_COUNT == MXC_UART_INSTANCES);

constexpr unsigned IRQ_LINES[MXC_UART_INSTANCES] = {UART0_IRQn, UART1_IRQn, UART2_IRQn, UART3_IRQn};
// The TX pad of each UART (the first pin of its pair) and its function.
struct tx_pad {
    unsigned port, pad, alternate;
};
constexpr tx_pad TX_PADS[MXC_UART_INSTANCES] = {{2, 11, 0}, {2, 14, 0}, {1, 9, 0}, {3, 0, 1}};
constexpr unsigned BURST_BYTES = 16;

struct unit {
    chip_fifo<MXC_UART_FIFO_DEPTH> tx;
    chip_fifo<MXC_UART_FIFO_DEPTH> rx;
    bool shifting = false;
    uint8_t shifted = 0;
    uint32_t timer = 0;
    bool running = false;
    bool ready = true;  // the RTS output last told
    chip_uart_link *link = nullptr;
    uint8_t burst[BURST_BYTES];
    unsigned burst_count = 0;
};
unit units[MXC_UART_INSTANCES];

uint32_t clock_hz(const mxc_uart_regs_t &regs) {
    auto source = (regs.ctrl.value & MXC_F_UART_CTRL_BCLKSRC) >> MXC_F_UART_CTRL_BCLKSRC_POS;
    return source == MXC_UART_IBRO_CLK ? MXC_UART_IBRO_CLOCK_HZ : MXC_UART_APB_CLOCK_HZ;
}

chip_uart_format format_of(unsigned i) {
    const mxc_uart_regs_t &regs = chip_uart[i];
    uint32_t ctrl = regs.ctrl.value;
    chip_uart_format f;
    f.baud = regs.clkdiv.value ? clock_hz(regs) / regs.clkdiv.value : 0;
    f.data_bits = uint8_t(5 + ((ctrl & MXC_F_UART_CTRL_CHAR_SIZE) >> MXC_F_UART_CTRL_CHAR_SIZE_POS));
    f.parity = (ctrl & MXC_F_UART_CTRL_PAR_EN) ? ((ctrl & MXC_F_UART_CTRL_PAR_EO) ? 2 : 1) : 0;
    f.stop_bits = (ctrl & MXC_F_UART_CTRL_STOPBITS) ? 2 : 1;
    return f;
}

char *put_name(char *out, char *end, unsigned i) {
    return sim_put_decimal(sim_put_text(out, end, "uart"), end, i);
}

void trace_event(unsigned i, const char *what) {
    char detail[32];
    char *end = detail + sizeof detail - 1;
    char *p = sim_put_text(sim_put_text(put_name(detail, end, i), end, " "), end, what);
    *p = 0;
    sim_trace("uart", detail);
}

void flush_burst(unsigned i) {
    unit &u = units[i];
    if (u.burst_count == 0) {
        return;
    }
    char detail[16 + 3 * BURST_BYTES];
    char *end = detail + sizeof detail - 1;
    char *p = sim_put_text(put_name(detail, end, i), end, " tx");
    for (unsigned k = 0; k < u.burst_count; ++k) {
        p = sim_put_text(p, end, u.burst[k] < 16 ? " 0" : " ");
        p = sim_put_hex(p, end, u.burst[k]);
    }
    *p = 0;
    u.burst_count = 0;
    sim_trace("uart", detail);
}

unsigned rx_threshold(const mxc_uart_regs_t &regs) {
    unsigned threshold = regs.ctrl.value & MXC_F_UART_CTRL_RX_THD_VAL;
    return threshold ? threshold : 1;
}

// The level flags and the status register from the FIFOs.
void update(unsigned i) {
    unit &u = units[i];
    mxc_uart_regs_t &regs = chip_uart[i];
    uint32_t status = (u.rx.count << MXC_F_UART_STATUS_RX_LVL_POS) | (u.tx.count << MXC_F_UART_STATUS_TX_LVL_POS);
    status |= (u.shifting || !u.tx.empty()) ? MXC_F_UART_STATUS_TX_BUSY : 0;
    status |= u.rx.empty() ? MXC_F_UART_STATUS_RX_EM : 0;
    status |= u.rx.full() ? MXC_F_UART_STATUS_RX_FULL : 0;
    status |= u.tx.empty() ? MXC_F_UART_STATUS_TX_EM : 0;
    status |= u.tx.full() ? MXC_F_UART_STATUS_TX_FULL : 0;
    regs.status.value = status;
    uint32_t before = regs.int_fl.value;
    uint32_t fl = before & ~(MXC_F_UART_INT_FL_RX_THD | MXC_F_UART_INT_FL_TX_HE);
    fl |= u.rx.count >= rx_threshold(regs) ? MXC_F_UART_INT_FL_RX_THD : 0;
    fl |= u.tx.count <= MXC_UART_FIFO_DEPTH / 2 ? MXC_F_UART_INT_FL_TX_HE : 0;
    regs.int_fl.value = fl;
    if ((fl & ~before) & regs.int_en.value) {
        sim_irq_raise(IRQ_LINES[i]);
    }
    bool flow = regs.ctrl.value & MXC_F_UART_CTRL_HFC_EN;
    bool ready = !flow || u.rx.count + 1 < MXC_UART_FIFO_DEPTH;
    regs.pnr.value = ready ? (regs.pnr.value | MXC_F_UART_PNR_RTS) : (regs.pnr.value & ~MXC_F_UART_PNR_RTS);
    if (ready != u.ready) {
        u.ready = ready;
        if (u.link) {
            u.link->rts_changed(i);
        }
    }
}

void flag_error(unsigned i, uint32_t flag, const char *what) {
    mxc_uart_regs_t &regs = chip_uart[i];
    bool raise = !(regs.int_fl.value & flag) && (regs.int_en.value & flag);
    regs.int_fl.value = regs.int_fl.value | flag;
    trace_event(i, what);
    if (raise) {
        sim_irq_raise(IRQ_LINES[i]);
    }
}

bool clear_to_send(unsigned i) {
    bool flow = chip_uart[i].ctrl.value & MXC_F_UART_CTRL_HFC_EN;
    return !flow || !units[i].link || units[i].link->clear_to_send(i);
}

void frame_done(void *context);

// Moves the next byte into the shift register when it can go.
void kick(unsigned i) {
    unit &u = units[i];
    if (!u.running || u.shifting || u.tx.empty() || !clear_to_send(i)) {
        return;
    }
    u.shifted = u.tx.pop();
    u.shifting = true;
    u.timer = sim_timer_at(sim_now_ns() + format_of(i).frame_ns(), frame_done,
                           reinterpret_cast<void *>(uintptr_t(i)));
    chip_uart[i].pnr.value = clear_to_send(i) ? (chip_uart[i].pnr.value | MXC_F_UART_PNR_CTS)
                                              : (chip_uart[i].pnr.value & ~MXC_F_UART_PNR_CTS);
    update(i);
}

void frame_done(void *context) {
    unsigned i = unsigned(reinterpret_cast<uintptr_t>(context));
    unit &u = units[i];
    u.timer = 0;
    u.shifting = false;
    u.burst[u.burst_count++] = u.shifted;
    if (u.burst_count == BURST_BYTES) {
        flush_burst(i);
    }
    if (u.link) {
        u.link->frame(i, u.shifted, format_of(i));
    }
    kick(i);
    if (!u.shifting) {
        flush_burst(i);
    }
    update(i);
}

void set_running(unsigned i, bool running) {
    unit &u = units[i];
    if (u.running == running) {
        return;
    }
    u.running = running;
    if (!running) {
        if (u.timer) {
            sim_timer_cancel(u.timer);
            u.timer = 0;
        }
        u.shifting = false;
        u.tx.clear();
        u.rx.clear();
        flush_burst(i);
    }
    chip_gpio_refresh(TX_PADS[i].port);
}

void write_register(unsigned i, int index, uint32_t value) {
    mxc_uart_regs_t &regs = chip_uart[i];
    unit &u = units[i];
    mxc_reg32_t *reg = reinterpret_cast<mxc_reg32_t *>(&regs) + index;
    if (reg == &regs.ctrl) {
        regs.ctrl.value = value & ~(MXC_F_UART_CTRL_TX_FLUSH | MXC_F_UART_CTRL_RX_FLUSH);
        if (value & MXC_F_UART_CTRL_TX_FLUSH) {
            u.tx.clear();
        }
        if (value & MXC_F_UART_CTRL_RX_FLUSH) {
            u.rx.clear();
        }
        set_running(i, value & MXC_F_UART_CTRL_BCLKEN);
        kick(i);
    } else if (reg == &regs.status) {
        return;  // read-only
    } else if (reg == &regs.int_en) {
        regs.int_en.value = value;
        if (regs.int_fl.value & value) {
            sim_irq_raise(IRQ_LINES[i]);
        }
    } else if (reg == &regs.int_fl) {
        regs.int_fl.value = regs.int_fl.value & ~value;
    } else if (reg == &regs.pnr) {
        regs.pnr.value = (regs.pnr.value & MXC_F_UART_PNR_CTS) | (value & ~MXC_F_UART_PNR_CTS);
    } else if (reg == &regs.fifo) {
        if (u.running) {
            u.tx.push(uint8_t(value));
        }
        kick(i);
    } else {
        reg->value = value;
    }
    update(i);
}

uint8_t take_received(unsigned i) {
    uint8_t byte = units[i].rx.pop();
    update(i);
    return byte;
}

bool matches(uint32_t a, uint32_t b) {
    uint64_t off = a > b ? a - b : b - a;
    return off * 100 <= uint64_t{b} * 3;
}

}  // namespace

uint64_t chip_uart_format::frame_ns() const {
    uint64_t bits = 1 + data_bits + (parity ? 1 : 0) + stop_bits;
    return baud ? (bits * 1000000000u + baud - 1) / baud : 0;
}

bool chip_uart_register_write(mxc_reg32_t *reg, uint32_t value) {
    for (unsigned i = 0; i < MXC_UART_INSTANCES; ++i) {
        int index = chip_register_index(chip_uart[i], reg);
        if (index >= 0) {
            write_register(i, index, value);
            return true;
        }
    }
    return false;
}

bool chip_uart_register_read(mxc_reg32_t *reg, uint32_t *value) {
    for (unsigned i = 0; i < MXC_UART_INSTANCES; ++i) {
        if (reg == &chip_uart[i].fifo) {
            *value = take_received(i);
            return true;
        }
    }
    return false;
}

bool chip_uart_pad_drive(unsigned port, unsigned pad, unsigned alternate, sim_drive &drive) {
    for (unsigned i = 0; i < MXC_UART_INSTANCES; ++i) {
        const tx_pad &tx = TX_PADS[i];
        if (units[i].running && tx.port == port && tx.pad == pad && tx.alternate == alternate) {
            drive = sim_drive::strong(true);  // an idle line is high
            return true;
        }
    }
    return false;
}

bool chip_uart_connect(unsigned uart, chip_uart_link *link) {
    if (uart >= MXC_UART_INSTANCES || (link && units[uart].link)) {
        return false;
    }
    units[uart].link = link;
    return true;
}

void chip_uart_receive(unsigned i, uint8_t byte, const chip_uart_format &sent) {
    if (i >= MXC_UART_INSTANCES || !units[i].running) {
        return;
    }
    unit &u = units[i];
    chip_uart_format own = format_of(i);
    if (!matches(sent.baud, own.baud) || sent.data_bits != own.data_bits || (sent.parity == 0) != (own.parity == 0)) {
        flag_error(i, MXC_F_UART_INT_FL_RX_FERR, "rx-framing-error");
        return;
    }
    if (sent.parity != own.parity) {
        flag_error(i, MXC_F_UART_INT_FL_RX_PAR, "rx-parity-error");
        return;
    }
    if (!u.rx.push(byte)) {
        flag_error(i, MXC_F_UART_INT_FL_RX_OV, "rx-overrun");
        return;
    }
    update(i);
}

bool chip_uart_ready_to_receive(unsigned uart) { return uart < MXC_UART_INSTANCES && units[uart].ready; }
bool chip_uart_running(unsigned uart) { return uart < MXC_UART_INSTANCES && units[uart].running; }
chip_uart_format chip_uart_format_of(unsigned uart) { return format_of(uart); }

void chip_uart_cts_changed(unsigned uart) {
    if (uart < MXC_UART_INSTANCES) {
        kick(uart);
    }
}
