// UART functions of the vendor library stand-in, written against the UART's
// registers alone (mxc_uart.h): the same code runs on the board and over the
// simulated chip's registers.
//
// The asynchronous transactions keep one transmit and one receive request per
// UART. The transmit FIFO is topped up on TX_HE and the receive FIFO emptied
// on RX_THD (threshold 1); each interrupt is enabled only while its request
// is outstanding, so receive errors that come without a request stay flagged
// until the next one takes them. A request's callback may start the next one
// at once (a receiver that goes on receiving does), and the handler serves it
// in the same pass.
#include "ports/analog/chip/mxc_uart.h"

#include "ports/analog/chip/mxc_device.h"

namespace {

// A null slot means that direction is free. A request with both parts sits in both slots at once,
// which is how finish() knows whether the other part is still outstanding.
mxc_uart_req_t *tx_request[MXC_UART_INSTANCES];
mxc_uart_req_t *rx_request[MXC_UART_INSTANCES];

constexpr uint32_t RX_INTERRUPTS = MXC_F_UART_INT_FL_RX_THD | MXC_UART_RX_ERROR_FLAGS;
constexpr uint32_t MAX_CLKDIV = 0xFFFFF;

// Any value other than MXC_UART_IBRO_CLK counts as the APB clock.
uint32_t clock_hz(mxc_uart_clock_t clock) {
    return clock == MXC_UART_IBRO_CLK ? MXC_UART_IBRO_CLOCK_HZ : MXC_UART_APB_CLOCK_HZ;
}

uint32_t rx_level(const mxc_uart_regs_t *uart) { return (uart->status >> MXC_F_UART_STATUS_RX_LVL_POS) & 0xF; }

// Takes `req` out of the slot it is in and runs its callback once it is in
// neither.
void finish(unsigned idx, mxc_uart_req_t *req, mxc_uart_req_t **slot, int result) {
    *slot = nullptr;
    // A request that sends and receives may finish its transmit part first; its receive slot still
    // holds it then, so the callback waits for the last byte received. An error ends both parts at
    // once, so the callback still runs only once.
    if (tx_request[idx] == req || rx_request[idx] == req) {
        if (result == E_NO_ERROR) {
            return;  // the other direction is still going
        }
        tx_request[idx] = tx_request[idx] == req ? nullptr : tx_request[idx];
        rx_request[idx] = rx_request[idx] == req ? nullptr : rx_request[idx];
    }
    // The slots are already empty here, so the callback can start another request without getting
    // E_BUSY from this one.
    if (req->callback) {
        req->callback(req, result);
    }
}

// txCnt counts bytes queued, not bytes on the wire, so a transmit request can complete while up to
// a FIFO's worth is still being sent.
void fill_tx_fifo(mxc_uart_regs_t *uart, mxc_uart_req_t *req) {
    while (req->txCnt < req->txLen && !(uart->status & MXC_F_UART_STATUS_TX_FULL)) {
        uart->fifo = req->txData[req->txCnt++];
    }
}

}  // namespace

mxc_uart_regs_t *MXC_UART_GET_UART(unsigned index) {
    switch (index) {
    case 0: return MXC_UART0;
    case 1: return MXC_UART1;
    case 2: return MXC_UART2;
    case 3: return MXC_UART3;
    default: return nullptr;
    }
}

int MXC_UART_GET_IDX(const mxc_uart_regs_t *uart) {
    for (unsigned i = 0; i < MXC_UART_INSTANCES; ++i) {
        if (MXC_UART_GET_UART(i) == uart) {
            return int(i);
        }
    }
    return -1;
}

// Shutdown comes first, so earlier requests are dropped and the FIFOs flushed. BCLKEN is set last:
// if the rate is refused the UART stays stopped, and MXC_UART_TransactionAsync answers
// E_UNINITIALIZED.
int MXC_UART_Init(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    MXC_UART_Shutdown(uart);
    // Sets a receive threshold of 1 and a size code of 3, which is 5 + 3 = 8 data bits; the
    // parity, stop bit and flow control bits stay 0.
    uart->ctrl = (1u << 0) | (3u << MXC_F_UART_CTRL_CHAR_SIZE_POS) | (uint32_t(clock) << MXC_F_UART_CTRL_BCLKSRC_POS);
    int rate = MXC_UART_SetFrequency(uart, baud, clock);
    if (rate < 0) {
        return rate;
    }
    uart->int_fl = 0xFFFFFFFF;
    uart->ctrl = uart->ctrl | MXC_F_UART_CTRL_BCLKEN;
    return E_NO_ERROR;
}

int MXC_UART_Shutdown(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    tx_request[idx] = rx_request[idx] = nullptr;
    uart->int_en = 0;
    // Overwriting the whole register also clears BCLKEN, which is what stops the UART.
    uart->ctrl = MXC_F_UART_CTRL_TX_FLUSH | MXC_F_UART_CTRL_RX_FLUSH;
    uart->int_fl = 0xFFFFFFFF;
    return E_NO_ERROR;
}

int MXC_UART_SetFrequency(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock) {
    if (MXC_UART_GET_IDX(uart) < 0 || baud == 0) {
        return E_BAD_PARAM;
    }
    uint32_t hz = clock_hz(clock);
    // Rounds to the nearest divider: 115200 baud from 60 MHz gives 60057600 / 115200 = 521, an
    // actual rate of 115163. A baud above twice the clock gives 0, which must be refused before
    // the division below.
    uint64_t divider = (uint64_t{hz} + baud / 2) / baud;
    if (divider < 1 || divider > MAX_CLKDIV) {
        return E_BAD_PARAM;
    }
    uint32_t actual = uint32_t(hz / divider);
    uint64_t off = actual > baud ? actual - baud : baud - actual;
    // Catches rates where the divider is too coarse: 5000000 baud from 7372800 Hz gives divider 1
    // and an actual 7372800, almost 50 % off.
    if (off * 100 > uint64_t{baud} * 3) {
        return E_BAD_PARAM;
    }
    // The registers are written only after both checks, so a refused rate leaves the old setting
    // in place.
    uart->clkdiv = uint32_t(divider);
    uart->ctrl = (uart->ctrl & ~MXC_F_UART_CTRL_BCLKSRC) | (uint32_t(clock) << MXC_F_UART_CTRL_BCLKSRC_POS);
    return int(actual);
}

int MXC_UART_GetFrequency(mxc_uart_regs_t *uart) {
    uint32_t divider = uart->clkdiv;
    auto clock = mxc_uart_clock_t((uart->ctrl & MXC_F_UART_CTRL_BCLKSRC) >> MXC_F_UART_CTRL_BCLKSRC_POS);
    return divider ? int(clock_hz(clock) / divider) : 0;
}

int MXC_UART_SetDataSize(mxc_uart_regs_t *uart, int bits) {
    if (bits < 5 || bits > 8) {
        return E_BAD_PARAM;
    }
    // The field holds the size less 5, so 5 to 8 bits become 0 to 3.
    uart->ctrl = (uart->ctrl & ~MXC_F_UART_CTRL_CHAR_SIZE) | (uint32_t(bits - 5) << MXC_F_UART_CTRL_CHAR_SIZE_POS);
    return E_NO_ERROR;
}

int MXC_UART_SetStopBits(mxc_uart_regs_t *uart, mxc_uart_stop_t stop) {
    if (stop > MXC_UART_STOP_2) {
        return E_BAD_PARAM;
    }
    uart->ctrl = stop == MXC_UART_STOP_2 ? (uart->ctrl | MXC_F_UART_CTRL_STOPBITS)
                                         : (uart->ctrl & ~MXC_F_UART_CTRL_STOPBITS);
    return E_NO_ERROR;
}

int MXC_UART_SetParity(mxc_uart_regs_t *uart, mxc_uart_parity_t parity) {
    uint32_t ctrl = uart->ctrl & ~(MXC_F_UART_CTRL_PAR_EN | MXC_F_UART_CTRL_PAR_EO);
    switch (parity) {
    case MXC_UART_PARITY_DISABLE: break;
    case MXC_UART_PARITY_EVEN_0: ctrl |= MXC_F_UART_CTRL_PAR_EN; break;
    case MXC_UART_PARITY_ODD_0: ctrl |= MXC_F_UART_CTRL_PAR_EN | MXC_F_UART_CTRL_PAR_EO; break;
    default: return E_BAD_PARAM;
    }
    // Written once at the end, so an invalid parity leaves the register as it was.
    uart->ctrl = ctrl;
    return E_NO_ERROR;
}

int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *uart, mxc_uart_flow_t flow, int) {
    if (flow > MXC_UART_FLOW_EN) {
        return E_BAD_PARAM;
    }
    uart->ctrl = flow == MXC_UART_FLOW_EN ? (uart->ctrl | MXC_F_UART_CTRL_HFC_EN)
                                          : (uart->ctrl & ~MXC_F_UART_CTRL_HFC_EN);
    return E_NO_ERROR;
}

int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *uart) {
    uart->ctrl = uart->ctrl | MXC_F_UART_CTRL_RX_FLUSH;
    return E_NO_ERROR;
}

int MXC_UART_ClearFlags(mxc_uart_regs_t *uart, uint32_t flags) {
    // A plain write clears just the given flags; reading the register and ORing them in would
    // clear every other flag that is set as well.
    uart->int_fl = flags;
    return E_NO_ERROR;
}

int MXC_UART_ClearTXFIFO(mxc_uart_regs_t *uart) {
    uart->ctrl = uart->ctrl | MXC_F_UART_CTRL_TX_FLUSH;
    return E_NO_ERROR;
}

unsigned int MXC_UART_GetStatus(mxc_uart_regs_t *uart) { return uart->status; }

int MXC_UART_TransactionAsync(mxc_uart_req_t *req) {
    int idx = req ? MXC_UART_GET_IDX(req->uart) : -1;
    if (idx < 0 || (req->txLen && !req->txData) || (req->rxLen && !req->rxData)) {
        return E_BAD_PARAM;
    }
    mxc_uart_regs_t *uart = req->uart;
    if (!(uart->ctrl & MXC_F_UART_CTRL_BCLKEN)) {
        return E_UNINITIALIZED;
    }
    // Both directions are checked before either slot is taken, so E_BUSY never leaves a request
    // half started.
    if ((req->txLen && tx_request[idx]) || (req->rxLen && rx_request[idx])) {
        return E_BUSY;
    }
    req->txCnt = req->rxCnt = 0;
    // An empty request has no interrupt to wait for, so its callback runs right here, before this
    // function returns.
    if (req->txLen == 0 && req->rxLen == 0) {
        if (req->callback) {
            req->callback(req, E_NO_ERROR);
        }
        return E_NO_ERROR;
    }
    if (req->txLen) {
        tx_request[idx] = req;
        // The first bytes are queued at once, but completion is left to the handler: a 3-byte
        // request may fit the FIFO whole here, and its callback still comes from
        // MXC_UART_AsyncHandler.
        fill_tx_fifo(uart, req);
        uart->int_en = uart->int_en | MXC_F_UART_INT_FL_TX_HE;
    }
    if (req->rxLen) {
        rx_request[idx] = req;
        // With a threshold of 1 a single byte raises the interrupt, so the tail of a message does
        // not sit unnoticed in the FIFO.
        uart->ctrl = (uart->ctrl & ~MXC_F_UART_CTRL_RX_THD_VAL) | 1u;
        uart->int_en = uart->int_en | RX_INTERRUPTS;
    }
    return E_NO_ERROR;
}

int MXC_UART_AbortAsync(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    uart->int_en = 0;
    mxc_uart_req_t *tx = tx_request[idx], *rx = rx_request[idx];
    // The slots are emptied before the callbacks run, so a callback can start a new request; the
    // local copies still say whom to notify.
    tx_request[idx] = rx_request[idx] = nullptr;
    if (tx && tx->callback) {
        tx->callback(tx, E_ABORT);
    }
    // A request that was in both slots is told once, not twice.
    if (rx && rx != tx && rx->callback) {
        rx->callback(rx, E_ABORT);
    }
    return E_NO_ERROR;
}

int MXC_UART_AsyncHandler(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    int result = E_NO_ERROR;
    // The level flags are cleared before the FIFOs are served, so a byte that arrives during the
    // work below flags again and is not missed.
    uart->int_fl = MXC_F_UART_INT_FL_RX_THD | MXC_F_UART_INT_FL_TX_HE;
    for (;;) {
        // The slot is read again on each pass because a callback run by finish() may have put a
        // new request there.
        mxc_uart_req_t *rx = rx_request[idx];
        if (!rx) {
            break;
        }
        // Waiting bytes are taken before errors are looked at, so data that arrived intact still
        // reaches the request, and may even complete it, before an error ends it.
        if (rx->rxCnt < rx->rxLen && rx_level(uart) > 0) {
            rx->rxData[rx->rxCnt++] = uint8_t(uart->fifo);
            if (rx->rxCnt == rx->rxLen) {
                finish(unsigned(idx), rx, &rx_request[idx], E_NO_ERROR);
            }
            continue;
        }
        uint32_t errors = uart->int_fl & MXC_UART_RX_ERROR_FLAGS;
        if (errors == 0) {
            break;
        }
        // Only the errors just read are cleared; one that comes in between stays flagged for a
        // later pass.
        uart->int_fl = errors;
        result = E_COMM_ERR;
        finish(unsigned(idx), rx, &rx_request[idx], E_COMM_ERR);
    }
    // Checked after the loop, since a callback may have started another receive request, which
    // needs these interrupts left on.
    if (!rx_request[idx]) {
        uart->int_en = uart->int_en & ~RX_INTERRUPTS;
    }
    // The transmit slot is read only now because a receive callback or error above may have filled
    // or emptied it.
    if (mxc_uart_req_t *tx = tx_request[idx]) {
        fill_tx_fifo(uart, tx);
        if (tx->txCnt == tx->txLen) {
            // TX_HE is disabled before finish(): the callback may start the next transmission and
            // enable it again, and the reverse order would switch that one's interrupt off and
            // stall it.
            uart->int_en = uart->int_en & ~MXC_F_UART_INT_FL_TX_HE;
            finish(unsigned(idx), tx, &tx_request[idx], E_NO_ERROR);
        }
    }
    return result;
}
