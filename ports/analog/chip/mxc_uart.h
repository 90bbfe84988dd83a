// UART stand-in: four UARTs (instances 0-3), each with an 8-byte transmit
// and an 8-byte receive FIFO.
//
// While `ctrl` BCLKEN is set the UART runs at clock / `clkdiv` baud, with the
// frame format of `ctrl` (CHAR_SIZE: 5-8 data bits, PAR_EN and PAR_EO: no,
// even or odd parity, STOPBITS: 1 or 2 stop bits). Writing `fifo` queues a
// byte for sending; reading it takes the next received byte. A byte that
// arrives while the receive FIFO is full is lost (RX_OV); one whose frame
// does not match the UART's format is dropped with RX_FERR or RX_PAR. With
// HFC_EN the UART sends only while its CTS input is asserted and deasserts
// its RTS output while its receive FIFO has no room for another byte.
// `status` TX_BUSY is set while a byte waits or is being sent.
//
// `int_fl` (write 1 to clear) flags RX_THD (the receive FIFO holds at least
// `ctrl` RX_THD_VAL bytes), TX_HE (the transmit FIFO is at most half full)
// and the receive errors; the UART's interrupt line is raised whenever a flag
// enabled in `int_en` is set.
//
// The asynchronous transactions of the library move a request's bytes from
// the UART's interrupt: MXC_UART_AsyncHandler, called from the handler the
// firmware installs, fills the transmit FIFO and empties the receive FIFO and
// calls a request's callback when it is complete (or failed). A UART has one
// transmit and one receive request at a time.
//
// Every function returns E_NO_ERROR or a negative error number (mxc_device.h)
// unless it says otherwise.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

constexpr unsigned MXC_UART_INSTANCES = 4;
constexpr unsigned MXC_UART_FIFO_DEPTH = 8;

enum mxc_uart_clock_t : uint8_t { MXC_UART_APB_CLK = 0, MXC_UART_IBRO_CLK = 2 };
constexpr uint32_t MXC_UART_APB_CLOCK_HZ = 60000000;
constexpr uint32_t MXC_UART_IBRO_CLOCK_HZ = 7372800;

struct mxc_uart_regs_t {
    mxc_reg32_t ctrl;
    mxc_reg32_t status;
    mxc_reg32_t int_en;
    mxc_reg32_t int_fl;
    mxc_reg32_t clkdiv;
    mxc_reg32_t osr;
    mxc_reg32_t txpeek;
    mxc_reg32_t pnr;
    mxc_fifo_reg32_t fifo;
    mxc_reg32_t dma;
    mxc_reg32_t wken;
    mxc_reg32_t wkfl;
};

constexpr uint32_t MXC_F_UART_CTRL_RX_THD_VAL = 0xFu << 0;
constexpr uint32_t MXC_F_UART_CTRL_PAR_EN = 1u << 4;
constexpr uint32_t MXC_F_UART_CTRL_PAR_EO = 1u << 5;  // set: odd
constexpr uint32_t MXC_F_UART_CTRL_TX_FLUSH = 1u << 8;
constexpr uint32_t MXC_F_UART_CTRL_RX_FLUSH = 1u << 9;
constexpr uint32_t MXC_F_UART_CTRL_CHAR_SIZE_POS = 10;  // 2 bits: 5 + value data bits
constexpr uint32_t MXC_F_UART_CTRL_CHAR_SIZE = 3u << MXC_F_UART_CTRL_CHAR_SIZE_POS;
constexpr uint32_t MXC_F_UART_CTRL_STOPBITS = 1u << 12;  // set: 2 stop bits
constexpr uint32_t MXC_F_UART_CTRL_HFC_EN = 1u << 13;
constexpr uint32_t MXC_F_UART_CTRL_BCLKEN = 1u << 15;
constexpr uint32_t MXC_F_UART_CTRL_BCLKSRC_POS = 16;  // 2 bits: mxc_uart_clock_t
constexpr uint32_t MXC_F_UART_CTRL_BCLKSRC = 3u << MXC_F_UART_CTRL_BCLKSRC_POS;

constexpr uint32_t MXC_F_UART_STATUS_TX_BUSY = 1u << 0;
constexpr uint32_t MXC_F_UART_STATUS_RX_EM = 1u << 4;
constexpr uint32_t MXC_F_UART_STATUS_RX_FULL = 1u << 5;
constexpr uint32_t MXC_F_UART_STATUS_TX_EM = 1u << 6;
constexpr uint32_t MXC_F_UART_STATUS_TX_FULL = 1u << 7;
constexpr uint32_t MXC_F_UART_STATUS_RX_LVL_POS = 8;  // 4 bits
constexpr uint32_t MXC_F_UART_STATUS_TX_LVL_POS = 12;

constexpr uint32_t MXC_F_UART_INT_FL_RX_FERR = 1u << 0;
constexpr uint32_t MXC_F_UART_INT_FL_RX_PAR = 1u << 1;
constexpr uint32_t MXC_F_UART_INT_FL_RX_OV = 1u << 3;
constexpr uint32_t MXC_F_UART_INT_FL_RX_THD = 1u << 4;
constexpr uint32_t MXC_F_UART_INT_FL_TX_HE = 1u << 6;
constexpr uint32_t MXC_UART_RX_ERROR_FLAGS = MXC_F_UART_INT_FL_RX_FERR | MXC_F_UART_INT_FL_RX_PAR |
                                             MXC_F_UART_INT_FL_RX_OV;

constexpr uint32_t MXC_F_UART_PNR_CTS = 1u << 0;  // read-only
constexpr uint32_t MXC_F_UART_PNR_RTS = 1u << 1;

#if defined(KORVANE_HOST)
extern mxc_uart_regs_t chip_uart[MXC_UART_INSTANCES];
#define MXC_UART0 (&chip_uart[0])
#define MXC_UART1 (&chip_uart[1])
#define MXC_UART2 (&chip_uart[2])
#define MXC_UART3 (&chip_uart[3])
#else
#define MXC_UART0 ((mxc_uart_regs_t *)0x40042000u)
#define MXC_UART1 ((mxc_uart_regs_t *)0x40043000u)
#define MXC_UART2 ((mxc_uart_regs_t *)0x40044000u)
#define MXC_UART3 ((mxc_uart_regs_t *)0x40081400u)
#endif

mxc_uart_regs_t *MXC_UART_GET_UART(unsigned index);
int MXC_UART_GET_IDX(const mxc_uart_regs_t *uart);

enum mxc_uart_parity_t : uint8_t {
    MXC_UART_PARITY_DISABLE,
    MXC_UART_PARITY_EVEN_0,
    MXC_UART_PARITY_ODD_0,
};
enum mxc_uart_stop_t : uint8_t { MXC_UART_STOP_1, MXC_UART_STOP_2 };
enum mxc_uart_flow_t : uint8_t { MXC_UART_FLOW_DIS, MXC_UART_FLOW_EN };

// Starts the UART at `baud` from `clock`, 8 data bits, no parity, one stop
// bit, no flow control, FIFOs empty; E_BAD_PARAM when the clock cannot make
// the rate within 3 %. The pins are the caller's to configure.
int MXC_UART_Init(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock);
// Stops the UART; outstanding requests are dropped without their callbacks.
int MXC_UART_Shutdown(mxc_uart_regs_t *uart);
// Returns the rate it set (> 0) or E_BAD_PARAM.
int MXC_UART_SetFrequency(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock);
int MXC_UART_GetFrequency(mxc_uart_regs_t *uart);
int MXC_UART_SetDataSize(mxc_uart_regs_t *uart, int bits);  // 5-8
int MXC_UART_SetStopBits(mxc_uart_regs_t *uart, mxc_uart_stop_t stop);
int MXC_UART_SetParity(mxc_uart_regs_t *uart, mxc_uart_parity_t parity);
int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *uart, mxc_uart_flow_t flow, int rts_threshold);
int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *uart);
// Clears the `int_fl` flags in `flags` (the FIFO-level ones come back while
// their condition holds).
int MXC_UART_ClearFlags(mxc_uart_regs_t *uart, uint32_t flags);
int MXC_UART_ClearTXFIFO(mxc_uart_regs_t *uart);
unsigned int MXC_UART_GetStatus(mxc_uart_regs_t *uart);

struct mxc_uart_req_t;
// Runs in the UART's interrupt: E_NO_ERROR, E_COMM_ERR (a receive error) or
// E_ABORT.
using mxc_uart_complete_cb_t = void (*)(mxc_uart_req_t *req, int result);
struct mxc_uart_req_t {
    mxc_uart_regs_t *uart;
    const uint8_t *txData;
    uint8_t *rxData;
    uint32_t txLen;
    uint32_t rxLen;
    uint32_t txCnt;
    uint32_t rxCnt;
    mxc_uart_complete_cb_t callback;
};

// Takes the request (it must stay valid until its callback runs): its
// transmit part (txLen > 0) and its receive part (rxLen > 0). E_BUSY when
// the UART has a request for that direction already, E_UNINITIALIZED while
// it is stopped. The callback runs once both parts are complete.
int MXC_UART_TransactionAsync(mxc_uart_req_t *req);
// Ends the outstanding requests; their callbacks get E_ABORT.
int MXC_UART_AbortAsync(mxc_uart_regs_t *uart);
// Moves bytes between the FIFOs and the outstanding requests and calls the
// callbacks of those that are complete; returns E_COMM_ERR when a receive
// error ended the receive request (its callback got E_COMM_ERR).
int MXC_UART_AsyncHandler(mxc_uart_regs_t *uart);
