// I2C functions of the vendor library stand-in, written against the
// controller's registers alone (mxc_i2c.h): the same code runs on the board
// and over the simulated chip's registers.
//
// Every wait for the controller ends: it ends with a flag that the controller
// sets on its own, at the latest when a target has held the clock longer
// than the controller's timeout.
#include "ports/analog/chip/mxc_i2c.h"

#include "ports/analog/chip/mxc_device.h"

namespace {

constexpr uint32_t ALL_FLAGS = 0xFFFFFF;
constexpr uint32_t MAX_PERIOD = 0xFFFF;

bool enabled_as_controller(const mxc_i2c_regs_t *i2c) {
    uint32_t wanted = MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE;
    return (i2c->ctrl & wanted) == wanted;
}

// The error a set of flags reports, or E_NO_ERROR.
int error_of(uint32_t flags) {
    // The order sets the priority: when a refused byte and a timeout are both flagged, the caller
    // gets E_COMM_ERR. Error flags without a case of their own become E_BAD_STATE.
    if (flags & (MXC_F_I2C_INTFL0_ADDR_NACK_ERR | MXC_F_I2C_INTFL0_DATA_ERR)) {
        return E_COMM_ERR;
    }
    if (flags & MXC_F_I2C_INTFL0_TO_ERR) {
        return E_TIME_OUT;
    }
    return (flags & MXC_I2C_ERROR_FLAGS) ? E_BAD_STATE : E_NO_ERROR;
}

// Waits until `status` has one of `bits` set (or, with `clear`, all of them
// clear) or an error flag comes; returns the error.
int wait_status(mxc_i2c_regs_t *i2c, uint32_t bits, bool clear) {
    for (;;) {
        // Errors are looked at before the status, so a wait whose condition already holds still
        // reports a failure flagged earlier in the transfer. This relies on the flags having been
        // cleared when the transfer began.
        int error = error_of(i2c->intfl0);
        if (error != E_NO_ERROR) {
            return error;
        }
        uint32_t status = i2c->status;
        if (clear ? (status & bits) == 0 : (status & bits) != 0) {
            return E_NO_ERROR;
        }
    }
}

// Feeds the FIFO a byte at a time as room appears, then waits for it to drain. With length 0 only
// that last wait runs, which covers an address byte the caller has already queued.
int send(mxc_i2c_regs_t *i2c, const unsigned char *data, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i) {
        int error = wait_status(i2c, MXC_F_I2C_STATUS_TX_FULL, true);
        if (error != E_NO_ERROR) {
            return error;
        }
        i2c->fifo = data[i];
    }
    return wait_status(i2c, MXC_F_I2C_STATUS_TX_EM, false);
}

// Takes each byte once the FIFO is no longer empty. On an error the bytes stored so far stay in
// `data`, and the caller is not told how many there are.
int receive(mxc_i2c_regs_t *i2c, unsigned char *data, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i) {
        int error = wait_status(i2c, MXC_F_I2C_STATUS_RX_EM, true);
        if (error != E_NO_ERROR) {
            return error;
        }
        data[i] = static_cast<unsigned char>(i2c->fifo);
    }
    return E_NO_ERROR;
}

// After a failed transfer: a controller that still holds the bus lets go.
void end_failed(mxc_i2c_regs_t *i2c) {
    if (i2c->status & MXC_F_I2C_STATUS_BUSY) {
        i2c->mstctrl = MXC_F_I2C_MSTCTRL_STOP;
    }
    if (i2c->status & MXC_F_I2C_STATUS_BUSY) {  // stuck: start over
        uint32_t ctrl = i2c->ctrl;
        // Only the enable bit drops and comes back; the other bits of ctrl, controller mode among
        // them, are written back as they were.
        i2c->ctrl = ctrl & ~MXC_F_I2C_CTRL_EN;
        i2c->ctrl = ctrl;
    }
}

}  // namespace

mxc_i2c_regs_t *MXC_I2C_GET_I2C(unsigned index) {
    switch (index) {
    case 0: return MXC_I2C0;
    case 1: return MXC_I2C1;
    case 2: return MXC_I2C2;
    default: return nullptr;
    }
}

int MXC_I2C_GET_IDX(const mxc_i2c_regs_t *i2c) {
    for (unsigned i = 0; i < MXC_I2C_INSTANCES; ++i) {
        if (MXC_I2C_GET_I2C(i) == i2c) {
            return int(i);
        }
    }
    return -1;
}

// Only controller mode is offered, and the last argument is ignored. The controller is disabled
// while FIFOs and flags are cleared, so it is enabled with nothing left from earlier use; the
// clock starts at 100 kHz.
int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int master_mode, unsigned int) {
    if (MXC_I2C_GET_IDX(i2c) < 0) {
        return E_BAD_PARAM;
    }
    if (!master_mode) {
        return E_NOT_SUPPORTED;
    }
    i2c->ctrl = 0;
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, ALL_FLAGS, ALL_FLAGS);
    i2c->ctrl = MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE;
    MXC_I2C_SetFrequency(i2c, 100000);
    return E_NO_ERROR;
}

int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c) {
    if (MXC_I2C_GET_IDX(i2c) < 0) {
        return E_BAD_PARAM;
    }
    // With ctrl at zero, MXC_I2C_MasterTransaction returns E_BAD_STATE until MXC_I2C_Init runs
    // again.
    i2c->ctrl = 0;
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, ALL_FLAGS, ALL_FLAGS);
    return E_NO_ERROR;
}

// Returns the frequency really set, which can differ from `hz`, or E_BAD_PARAM for zero. Requests
// above the maximum are lowered to it, not refused.
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned int hz) {
    if (hz == 0) {
        return E_BAD_PARAM;
    }
    if (hz > MXC_I2C_MAX_FREQUENCY_HZ) {
        hz = MXC_I2C_MAX_FREQUENCY_HZ;
    }
    // Each half of the clock period, rounded to the nearest count. If the peripheral clock were 50
    // MHz, asking for 400,000 Hz would give 25,200,000 / 400,000 = 63, and a real rate of
    // 50,000,000 / 126 = 396,825 Hz.
    uint32_t half = (MXC_I2C_PERIPH_CLOCK_HZ / 2 + hz / 2) / hz;
    half = half < 1 ? 1 : half > MAX_PERIOD ? MAX_PERIOD : half;
    i2c->clklo = half;
    i2c->clkhi = half;
    return int(MXC_I2C_GetFrequency(i2c));
}

unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c) {
    uint32_t period = i2c->clklo + i2c->clkhi;
    return period ? MXC_I2C_PERIPH_CLOCK_HZ / period : 0;
}

int MXC_I2C_SetTimeout(mxc_i2c_regs_t *i2c, unsigned int us) {
    i2c->timeout = us > 0xFFFFFF ? 0xFFFFFF : us;
    return E_NO_ERROR;
}

// Plain assignment, because a flag is cleared by writing a one to it: reading and ORing would also
// clear flags the caller did not name.
void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, unsigned int flags0, unsigned int flags1) {
    i2c->intfl0 = flags0;
    i2c->intfl1 = flags1;
}

void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c) { i2c->rxctrl0 |= MXC_F_I2C_RXCTRL0_FLUSH; }
void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c) { i2c->txctrl0 |= MXC_F_I2C_TXCTRL0_FLUSH; }

int MXC_I2C_Start(mxc_i2c_regs_t *i2c) {
    i2c->mstctrl = i2c->mstctrl | MXC_F_I2C_MSTCTRL_START;
    return E_NO_ERROR;
}

int MXC_I2C_Stop(mxc_i2c_regs_t *i2c) {
    i2c->mstctrl = i2c->mstctrl | MXC_F_I2C_MSTCTRL_STOP;
    return E_NO_ERROR;
}

// Runs an optional write, then an optional read, and blocks until done. A bad controller pointer
// gives E_NULL_PTR just like a missing buffer. The checks all come before the first register
// write, so a refused request leaves the controller as it was.
int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req) {
    if (!req || MXC_I2C_GET_IDX(req->i2c) < 0 || (req->tx_len && !req->tx_buf) || (req->rx_len && !req->rx_buf)) {
        return E_NULL_PTR;
    }
    mxc_i2c_regs_t *i2c = req->i2c;
    if (!enabled_as_controller(i2c)) {
        return E_BAD_STATE;
    }
    if (i2c->status & MXC_F_I2C_STATUS_BUSY) {
        return E_BUSY;
    }
    // The length must fit the controller's receive count field; writes have no such limit, as send
    // refills the FIFO as it goes.
    if (req->rx_len > MXC_F_I2C_RXCTRL1_CNT) {
        return E_BAD_PARAM;
    }
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, ALL_FLAGS, ALL_FLAGS);
    // The 7-bit address moves up to make room for the direction bit: 0x50 becomes 0xA0 for the
    // write and 0xA1 for the read.
    unsigned char address = static_cast<unsigned char>((req->addr & 0x7F) << 1);
    bool started = false;
    int error = E_NO_ERROR;
    // A request with neither data to send nor to receive still enters here and sends the address
    // alone, which tells whether a target answers.
    if (req->tx_len > 0 || req->rx_len == 0) {
        i2c->fifo = address;
        MXC_I2C_Start(i2c);
        started = true;
        error = send(i2c, req->tx_buf, req->tx_len);
    }
    if (error == E_NO_ERROR && req->rx_len > 0) {
        i2c->rxctrl1 = req->rx_len;
        // After a write, a repeated start turns the bus round without releasing it, so no other
        // controller can get in between setting a register address and reading it.
        i2c->mstctrl = i2c->mstctrl | (started ? MXC_F_I2C_MSTCTRL_RESTART : MXC_F_I2C_MSTCTRL_START);
        i2c->fifo = address | 1u;
        error = receive(i2c, req->rx_buf, req->rx_len);
    }
    if (error == E_NO_ERROR) {
        if (req->restart) {
            i2c->mstctrl = i2c->mstctrl | MXC_F_I2C_MSTCTRL_RESTART;
        } else {
            MXC_I2C_Stop(i2c);
            // A failure flagged as late as the stop is still caught here and takes the same
            // clean-up path below.
            error = wait_status(i2c, MXC_F_I2C_STATUS_BUSY, true);
        }
    }
    if (error != E_NO_ERROR) {
        end_failed(i2c);
    }
    // The result is already held in `error`, so clearing the flags loses nothing.
    MXC_I2C_ClearFlags(i2c, ALL_FLAGS, ALL_FLAGS);
    return error;
}
