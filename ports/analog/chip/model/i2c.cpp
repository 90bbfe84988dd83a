// I2C controller model: the three controllers' registers (mxc_i2c.h) over
// the targets attached to their buses (i2c_model.h).
//
// The controller works synchronously: every register access that lets the
// transfer go on (a byte into the transmit FIFO, a START, RESTART or STOP,
// a byte taken from the receive FIFO) runs it as far as it can go at once,
// and the simulated clock advances by the bus time of what was sent (nine
// SCL periods a byte, half a period for a start or a stop). So a busy-wait
// on the flags always finds them set by the time it reads them, and the
// board's time passes as the bus's does.
//
// A target that holds SCL low (a stuck bus) stops the controller before the
// next start or byte; after `timeout` microseconds it gives up with TO_ERR
// and leaves the bus as it is (with a timeout of 0 it waits, as the chip
// would, until the clock comes free).
//
// Each address phase is one trace line when it ends: "i2c i2c0 0x50 w 00 41",
// "i2c i2c0 0x50 r 41 42", with " nack" where a byte or the address was not
// acknowledged, and "i2c i2c0 timeout" for a stuck bus.
#include "ports/analog/chip/mxc_i2c.h"

#include <vector>

#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/model/i2c_model.h"
#include "sim/clock.h"
#include "sim/text.h"
#include "sim/trace.h"

mxc_i2c_regs_t chip_i2c[MXC_I2C_INSTANCES];

namespace {

static_assert(CHIP_I2C_BUSES == MXC_I2C_INSTANCES);
constexpr unsigned TRACE_BYTES = 24;

enum class phase : uint8_t { idle, address, write, read };

struct controller {
    chip_fifo<MXC_I2C_FIFO_DEPTH> tx;
    chip_fifo<MXC_I2C_FIFO_DEPTH> rx;
    phase now = phase::idle;
    chip_i2c_target *target = nullptr;
    unsigned read_left = 0;
    bool running = false;  // inside run(): accesses from a target do not recurse
    // The trace line of the current address phase.
    char line[40 + 3 * TRACE_BYTES];
    char *line_end = line;
    unsigned line_bytes = 0;
};
controller controllers[MXC_I2C_INSTANCES];
std::vector<chip_i2c_target *> buses[MXC_I2C_INSTANCES];

void append(controller &c, const char *text) {
    c.line_end = sim_put_text(c.line_end, c.line + sizeof c.line - 1, text);
}

void append_byte(controller &c, uint8_t byte) {
    if (++c.line_bytes > TRACE_BYTES) {
        return;
    }
    char *end = c.line + sizeof c.line - 1;
    c.line_end = sim_put_text(c.line_end, end, byte < 16 ? " 0" : " ");
    c.line_end = sim_put_hex(c.line_end, end, byte);
}

void begin_line(unsigned i, uint8_t address, bool read) {
    controller &c = controllers[i];
    char *end = c.line + sizeof c.line - 1;
    char *p = sim_put_decimal(sim_put_text(c.line, end, "i2c"), end, i);
    p = sim_put_text(p, end, address < 16 ? " 0x0" : " 0x");
    p = sim_put_hex(p, end, address);
    c.line_end = sim_put_text(p, end, read ? " r" : " w");
    c.line_bytes = 0;
}

void end_line(unsigned i) {
    controller &c = controllers[i];
    if (c.line_end == c.line) {
        return;
    }
    if (c.line_bytes > TRACE_BYTES) {
        char *end = c.line + sizeof c.line - 1;
        c.line_end = sim_put_decimal(sim_put_text(c.line_end, end, " ... ("), end, c.line_bytes);
        append(c, " bytes)");
    }
    *c.line_end = 0;
    sim_trace("i2c", c.line);
    c.line_end = c.line;
}

uint64_t period_ns(unsigned i) {
    uint64_t clocks = uint64_t{chip_i2c[i].clklo.value} + chip_i2c[i].clkhi.value;
    return (clocks ? clocks : 600) * 1000000000u / MXC_I2C_PERIPH_CLOCK_HZ;
}

void bus_time(unsigned i, unsigned half_periods) { sim_clock_busy_wait(period_ns(i) * half_periods / 2); }

void update_status(unsigned i) {
    controller &c = controllers[i];
    uint32_t status = c.now != phase::idle ? MXC_F_I2C_STATUS_BUSY : 0;
    status |= c.rx.empty() ? MXC_F_I2C_STATUS_RX_EM : 0;
    status |= c.rx.full() ? MXC_F_I2C_STATUS_RX_FULL : 0;
    status |= c.tx.empty() ? MXC_F_I2C_STATUS_TX_EM : 0;
    status |= c.tx.full() ? MXC_F_I2C_STATUS_TX_FULL : 0;
    chip_i2c[i].status.value = status;
    chip_i2c[i].rxctrl1.value = (chip_i2c[i].rxctrl1.value & MXC_F_I2C_RXCTRL1_CNT) |
                                (c.rx.count << MXC_F_I2C_RXCTRL1_LVL_POS);
    chip_i2c[i].txctrl1.value = c.tx.count << MXC_F_I2C_TXCTRL1_LVL_POS;
}

void flag(unsigned i, uint32_t flags) { chip_i2c[i].intfl0.value = chip_i2c[i].intfl0.value | flags; }

void clear_commands(unsigned i, uint32_t commands) {
    chip_i2c[i].mstctrl.value = chip_i2c[i].mstctrl.value & ~commands;
}

bool held(unsigned i) {
    for (chip_i2c_target *t : buses[i]) {
        if (t->holds_clock()) {
            return true;
        }
    }
    return false;
}

// The bus is held: the controller waits for the clock, and gives up after
// its timeout (never, with a timeout of 0).
void give_up(unsigned i) {
    uint32_t timeout_us = chip_i2c[i].timeout.value;
    if (timeout_us == 0) {
        return;
    }
    controller &c = controllers[i];
    sim_clock_busy_wait(uint64_t{timeout_us} * 1000);
    end_line(i);
    char detail[16];
    char *end = detail + sizeof detail - 1;
    char *p = sim_put_text(sim_put_decimal(sim_put_text(detail, end, "i2c"), end, i), end, " timeout");
    *p = 0;
    sim_trace("i2c", detail);
    c.now = phase::idle;
    c.target = nullptr;
    c.tx.clear();
    clear_commands(i, MXC_F_I2C_MSTCTRL_START | MXC_F_I2C_MSTCTRL_RESTART | MXC_F_I2C_MSTCTRL_STOP);
    flag(i, MXC_F_I2C_INTFL0_TO_ERR | MXC_F_I2C_INTFL0_DONE);
}

void send_start(unsigned i) {
    bus_time(i, 1);
    for (chip_i2c_target *t : buses[i]) {
        t->start();
    }
    controllers[i].now = phase::address;
    controllers[i].target = nullptr;
}

void send_stop(unsigned i) {
    bus_time(i, 1);
    end_line(i);
    for (chip_i2c_target *t : buses[i]) {
        t->stop();
    }
    controller &c = controllers[i];
    c.now = phase::idle;
    c.target = nullptr;
    clear_commands(i, MXC_F_I2C_MSTCTRL_START | MXC_F_I2C_MSTCTRL_RESTART | MXC_F_I2C_MSTCTRL_STOP);
    flag(i, MXC_F_I2C_INTFL0_STOP | MXC_F_I2C_INTFL0_DONE);
}

// A byte not acknowledged: the controller ends the transfer itself.
void not_acknowledged(unsigned i, uint32_t error) {
    append(controllers[i], " nack");
    controllers[i].tx.clear();
    flag(i, error);
    send_stop(i);
}

chip_i2c_target *find(unsigned i, uint8_t address) {
    for (chip_i2c_target *t : buses[i]) {
        if (t->address() == address) {
            return t;
        }
    }
    return nullptr;
}

// One step of the transfer; false when it cannot go on for now.
bool step(unsigned i) {
    controller &c = controllers[i];
    mxc_i2c_regs_t &regs = chip_i2c[i];
    uint32_t commands = regs.mstctrl.value;
    switch (c.now) {
    case phase::idle:
        if (!(commands & MXC_F_I2C_MSTCTRL_START)) {
            clear_commands(i, MXC_F_I2C_MSTCTRL_RESTART | MXC_F_I2C_MSTCTRL_STOP);
            return false;
        }
        if (!(regs.ctrl.value & MXC_F_I2C_CTRL_MST_MODE)) {
            clear_commands(i, MXC_F_I2C_MSTCTRL_START);
            flag(i, MXC_F_I2C_INTFL0_START_ERR | MXC_F_I2C_INTFL0_DONE);
            return false;
        }
        if (held(i)) {
            give_up(i);
            return false;
        }
        clear_commands(i, MXC_F_I2C_MSTCTRL_START);
        send_start(i);
        return true;
    case phase::address: {
        if (c.tx.empty()) {
            return false;
        }
        if (held(i)) {
            give_up(i);
            return false;
        }
        uint8_t byte = c.tx.pop();
        bool read = byte & 1;
        bus_time(i, 18);
        begin_line(i, byte >> 1, read);
        c.target = find(i, byte >> 1);
        if (!c.target || !c.target->address_matched(read)) {
            not_acknowledged(i, MXC_F_I2C_INTFL0_ADDR_NACK_ERR);
            return false;
        }
        flag(i, MXC_F_I2C_INTFL0_ADDR_ACK);
        c.now = read ? phase::read : phase::write;
        c.read_left = regs.rxctrl1.value & MXC_F_I2C_RXCTRL1_CNT;
        return true;
    }
    case phase::write:
        if (!c.tx.empty()) {
            if (held(i)) {
                give_up(i);
                return false;
            }
            uint8_t byte = c.tx.pop();
            bus_time(i, 18);
            append_byte(c, byte);
            if (!c.target->write(byte)) {
                not_acknowledged(i, MXC_F_I2C_INTFL0_DATA_ERR);
                return false;
            }
            return true;
        }
        break;
    case phase::read:
        if (c.read_left > 0) {
            if (c.rx.full()) {
                return false;  // holds the clock until the FIFO has room
            }
            if (held(i)) {
                give_up(i);
                return false;
            }
            uint8_t byte = c.target->read();
            bus_time(i, 18);
            append_byte(c, byte);
            c.rx.push(byte);
            --c.read_left;
            return true;
        }
        break;
    }
    // The phase is over: a repeated start, a stop, or a wait for either.
    if (commands & (MXC_F_I2C_MSTCTRL_RESTART | MXC_F_I2C_MSTCTRL_START)) {
        clear_commands(i, MXC_F_I2C_MSTCTRL_RESTART | MXC_F_I2C_MSTCTRL_START);
        end_line(i);
        send_start(i);
        return true;
    }
    if (commands & MXC_F_I2C_MSTCTRL_STOP) {
        send_stop(i);
    }
    return false;
}

void run(unsigned i) {
    controller &c = controllers[i];
    if (c.running || !(chip_i2c[i].ctrl.value & MXC_F_I2C_CTRL_EN)) {
        update_status(i);
        return;
    }
    c.running = true;
    while (step(i)) {
    }
    c.running = false;
    update_status(i);
}

void reset(unsigned i) {
    controller &c = controllers[i];
    end_line(i);
    c.now = phase::idle;
    c.target = nullptr;
    c.tx.clear();
    c.rx.clear();
    chip_i2c[i].mstctrl.value = 0;
}

void write_register(unsigned i, mxc_reg32_t *reg, uint32_t value) {
    mxc_i2c_regs_t &regs = chip_i2c[i];
    controller &c = controllers[i];
    if (reg == &regs.ctrl) {
        regs.ctrl.value = value;
        if (!(value & MXC_F_I2C_CTRL_EN)) {
            reset(i);
        }
    } else if (reg == &regs.status || reg == &regs.fifolen || reg == &regs.txctrl1) {
        return;  // read-only
    } else if (reg == &regs.intfl0 || reg == &regs.intfl1) {
        reg->value = reg->value & ~value;
    } else if (reg == &regs.rxctrl0 || reg == &regs.txctrl0) {
        reg->value = value & ~MXC_F_I2C_RXCTRL0_FLUSH;
        if (value & MXC_F_I2C_RXCTRL0_FLUSH) {
            if (reg == &regs.rxctrl0) {
                c.rx.clear();
            } else {
                c.tx.clear();
            }
        }
    } else if (reg == &regs.rxctrl1) {
        regs.rxctrl1.value = value & MXC_F_I2C_RXCTRL1_CNT;
    } else if (reg == &regs.fifo) {
        c.tx.push(uint8_t(value));
    } else if (reg == &regs.mstctrl) {
        regs.mstctrl.value = value & (MXC_F_I2C_MSTCTRL_START | MXC_F_I2C_MSTCTRL_RESTART | MXC_F_I2C_MSTCTRL_STOP);
    } else {
        reg->value = value;
    }
    run(i);
}

}  // namespace

bool chip_i2c_register_write(mxc_reg32_t *reg, uint32_t value) {
    for (unsigned i = 0; i < MXC_I2C_INSTANCES; ++i) {
        if (chip_register_index(chip_i2c[i], reg) >= 0) {
            write_register(i, reg, value);
            return true;
        }
    }
    return false;
}

bool chip_i2c_register_read(mxc_reg32_t *reg, uint32_t *value) {
    for (unsigned i = 0; i < MXC_I2C_INSTANCES; ++i) {
        if (reg == &chip_i2c[i].fifo) {
            *value = controllers[i].rx.pop();
            run(i);
            return true;
        }
    }
    return false;
}

chip_i2c_target *chip_i2c_attach(unsigned bus, chip_i2c_target *target) {
    if (target->address() >= 0) {
        for (chip_i2c_target *t : buses[bus]) {
            if (t->address() == target->address()) {
                return t;
            }
        }
    }
    buses[bus].push_back(target);
    return nullptr;
}
