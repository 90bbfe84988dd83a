// I2C controller stand-in: three controllers (instances 0-2), used here as
// bus controllers only.
//
// A transfer is driven through the registers: the address byte and the bytes
// to write go into the transmit FIFO (8 entries), `mstctrl` START sends a
// start condition and then the address byte; after an acknowledged write
// address every byte the FIFO receives is sent and acknowledged in turn,
// after a read address `rxctrl1` CNT bytes are clocked into the receive
// FIFO (8 entries; the controller holds the clock while it is full). When a
// phase is over (the transmit FIFO empty, or CNT bytes read) a pending
// RESTART sends a repeated start and the next address byte, a pending STOP
// ends the transfer; with neither the controller waits. Reading `fifo` takes
// the next received byte.
//
// `intfl0` flags what happened (write 1 to clear): ADDR_ACK, DONE and STOP,
// and the errors: ADDR_NACK_ERR and DATA_ERR (the target did not
// acknowledge; the controller then sends a stop itself), TO_ERR (a target
// held the clock low longer than `timeout` microseconds; the controller gives
// up and the bus is left as it is), START_ERR (a start while the controller
// is not enabled as a bus controller). `status` BUSY is set from the start
// condition until the transfer ends.
//
// Every function returns E_NO_ERROR or a negative error number (mxc_device.h)
// unless it says otherwise.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

constexpr unsigned MXC_I2C_INSTANCES = 3;
constexpr unsigned MXC_I2C_FIFO_DEPTH = 8;
// The peripheral clock the SCL periods count.
constexpr uint32_t MXC_I2C_PERIPH_CLOCK_HZ = 60000000;
constexpr uint32_t MXC_I2C_MAX_FREQUENCY_HZ = 1000000;

struct mxc_i2c_regs_t {
    mxc_reg32_t ctrl;
    mxc_reg32_t status;
    mxc_reg32_t intfl0;
    mxc_reg32_t inten0;
    mxc_reg32_t intfl1;
    mxc_reg32_t inten1;
    mxc_reg32_t fifolen;
    mxc_reg32_t rxctrl0;
    mxc_reg32_t rxctrl1;
    mxc_reg32_t txctrl0;
    mxc_reg32_t txctrl1;
    mxc_fifo_reg32_t fifo;
    mxc_reg32_t mstctrl;
    mxc_reg32_t clklo;    // SCL low time, peripheral clocks (1-65535)
    mxc_reg32_t clkhi;    // SCL high time
    mxc_reg32_t timeout;  // longest a target may hold SCL low, µs (0: no limit)
};

constexpr uint32_t MXC_F_I2C_CTRL_EN = 1u << 0;
constexpr uint32_t MXC_F_I2C_CTRL_MST_MODE = 1u << 1;

constexpr uint32_t MXC_F_I2C_STATUS_BUSY = 1u << 0;
constexpr uint32_t MXC_F_I2C_STATUS_RX_EM = 1u << 1;
constexpr uint32_t MXC_F_I2C_STATUS_RX_FULL = 1u << 2;
constexpr uint32_t MXC_F_I2C_STATUS_TX_EM = 1u << 3;
constexpr uint32_t MXC_F_I2C_STATUS_TX_FULL = 1u << 4;

constexpr uint32_t MXC_F_I2C_INTFL0_DONE = 1u << 0;
constexpr uint32_t MXC_F_I2C_INTFL0_STOP = 1u << 6;
constexpr uint32_t MXC_F_I2C_INTFL0_ADDR_ACK = 1u << 7;
constexpr uint32_t MXC_F_I2C_INTFL0_ARB_ERR = 1u << 8;
constexpr uint32_t MXC_F_I2C_INTFL0_TO_ERR = 1u << 9;
constexpr uint32_t MXC_F_I2C_INTFL0_ADDR_NACK_ERR = 1u << 10;
constexpr uint32_t MXC_F_I2C_INTFL0_DATA_ERR = 1u << 11;
constexpr uint32_t MXC_F_I2C_INTFL0_START_ERR = 1u << 13;
constexpr uint32_t MXC_I2C_ERROR_FLAGS = MXC_F_I2C_INTFL0_ARB_ERR | MXC_F_I2C_INTFL0_TO_ERR |
                                         MXC_F_I2C_INTFL0_ADDR_NACK_ERR | MXC_F_I2C_INTFL0_DATA_ERR |
                                         MXC_F_I2C_INTFL0_START_ERR;

constexpr uint32_t MXC_F_I2C_RXCTRL0_FLUSH = 1u << 7;
constexpr uint32_t MXC_F_I2C_TXCTRL0_FLUSH = 1u << 7;
constexpr uint32_t MXC_F_I2C_RXCTRL1_CNT = 0xFFFFu;  // bytes of a read phase
constexpr uint32_t MXC_F_I2C_RXCTRL1_LVL_POS = 24;   // bytes waiting in the receive FIFO
constexpr uint32_t MXC_F_I2C_TXCTRL1_LVL_POS = 24;   // bytes waiting in the transmit FIFO

constexpr uint32_t MXC_F_I2C_MSTCTRL_START = 1u << 0;
constexpr uint32_t MXC_F_I2C_MSTCTRL_RESTART = 1u << 1;
constexpr uint32_t MXC_F_I2C_MSTCTRL_STOP = 1u << 2;

#if defined(KORVANE_HOST)
extern mxc_i2c_regs_t chip_i2c[MXC_I2C_INSTANCES];
#define MXC_I2C0 (&chip_i2c[0])
#define MXC_I2C1 (&chip_i2c[1])
#define MXC_I2C2 (&chip_i2c[2])
#else
#define MXC_I2C0 ((mxc_i2c_regs_t *)0x4001D000u)
#define MXC_I2C1 ((mxc_i2c_regs_t *)0x4001E000u)
#define MXC_I2C2 ((mxc_i2c_regs_t *)0x4001F000u)
#endif

// The block of instance `index` (null for none), and the instance of a block
// (-1 for none).
mxc_i2c_regs_t *MXC_I2C_GET_I2C(unsigned index);
int MXC_I2C_GET_IDX(const mxc_i2c_regs_t *i2c);

// Enables the controller as a bus controller (`master_mode` 1) at 100 kHz
// with empty FIFOs; target mode (0) is not supported (E_NOT_SUPPORTED).
// `target_address` is ignored. The pins are the caller's to configure.
int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int master_mode, unsigned int target_address);
// Disables the controller; a transfer in progress is abandoned.
int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c);
// The SCL frequency nearest to `hz` that the controller can make (at most
// MXC_I2C_MAX_FREQUENCY_HZ); returns that frequency, or E_BAD_PARAM for 0.
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned int hz);
unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c);
// The clock-stretch limit in µs (0: none; at most 0xFFFFFF).
int MXC_I2C_SetTimeout(mxc_i2c_regs_t *i2c, unsigned int us);
// Clears the flags set in the two masks.
void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, unsigned int flags0, unsigned int flags1);
void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c);
// A start condition (then the address byte from the transmit FIFO), and a
// stop condition once the current phase is over.
int MXC_I2C_Start(mxc_i2c_regs_t *i2c);
int MXC_I2C_Stop(mxc_i2c_regs_t *i2c);

using mxc_i2c_complete_cb_t = void (*)(void *req, int result);
struct mxc_i2c_req_t {
    mxc_i2c_regs_t *i2c;
    unsigned int addr;  // 7-bit
    const unsigned char *tx_buf;
    unsigned int tx_len;
    unsigned char *rx_buf;
    unsigned int rx_len;  // at most 65535
    int restart;          // non-zero: end with a repeated start instead of a stop
    mxc_i2c_complete_cb_t callback;
};

// Blocking: a write of tx_len bytes (also when both lengths are 0: an
// address-only write), then, when rx_len > 0, a read of rx_len bytes after a
// repeated start; then a stop. E_COMM_ERR when a target does not
// acknowledge, E_TIME_OUT when one holds the clock too long, E_BAD_STATE
// when the controller is not enabled or the bus is lost, E_BUSY while
// another transfer runs, E_BAD_PARAM for rx_len > 65535.
int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req);
