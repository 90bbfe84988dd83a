// SPI controller stand-in: five controllers (instances 0-4), used here as bus
// controllers with one target select (SS0).
//
// A transfer is `ctrl1` TX_NUM_CHAR characters of `ctrl2` NUMBITS bits (a
// character of more than 8 bits takes two FIFO bytes, low byte first).
// Setting `ctrl0` START asserts SS0 and starts it: each character is sent
// from the transmit FIFO (32 bytes; the controller waits while it is empty)
// and the character received meanwhile goes into the receive FIFO (32 bytes;
// the controller waits while it is full). At the end `intfl` MST_DONE is set
// (write 1 to clear) and SS0 is deasserted unless `ctrl0` SS_CTRL asks to
// keep it. `stat` BUSY is set while a transfer runs. The clock runs at
// PERIPH_CLOCK / ((LO + HI) << CLKDIV) of `clkctrl`; `ctrl2` CLKPOL and
// CLKPHA choose the mode (mode = CLKPHA | CLKPOL << 1).
//
// Every function returns E_NO_ERROR or a negative error number (mxc_device.h)
// unless it says otherwise.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

constexpr unsigned MXC_SPI_INSTANCES = 5;
constexpr unsigned MXC_SPI_FIFO_DEPTH = 32;
constexpr uint32_t MXC_SPI_PERIPH_CLOCK_HZ = 60000000;

struct mxc_spi_regs_t {
    mxc_fifo_reg32_t fifo8;
    mxc_reg32_t ctrl0;
    mxc_reg32_t ctrl1;
    mxc_reg32_t ctrl2;
    mxc_reg32_t sstime;
    mxc_reg32_t clkctrl;
    mxc_reg32_t dma;
    mxc_reg32_t intfl;
    mxc_reg32_t inten;
    mxc_reg32_t stat;
};

constexpr uint32_t MXC_F_SPI_CTRL0_EN = 1u << 0;
constexpr uint32_t MXC_F_SPI_CTRL0_MST_MODE = 1u << 1;
constexpr uint32_t MXC_F_SPI_CTRL0_START = 1u << 5;
constexpr uint32_t MXC_F_SPI_CTRL0_SS_CTRL = 1u << 8;  // keep SS0 asserted after the transfer
constexpr uint32_t MXC_F_SPI_CTRL1_TX_NUM_CHAR = 0xFFFFu;
constexpr uint32_t MXC_F_SPI_CTRL2_CLKPHA = 1u << 0;
constexpr uint32_t MXC_F_SPI_CTRL2_CLKPOL = 1u << 1;
constexpr uint32_t MXC_F_SPI_CTRL2_NUMBITS_POS = 8;  // 4 bits; 0 means 16
constexpr uint32_t MXC_F_SPI_CTRL2_NUMBITS = 0xFu << MXC_F_SPI_CTRL2_NUMBITS_POS;
constexpr uint32_t MXC_F_SPI_CTRL2_SS_POL = 1u << 16;  // SS0 active high
constexpr uint32_t MXC_F_SPI_CLKCTRL_LO_POS = 0;
constexpr uint32_t MXC_F_SPI_CLKCTRL_HI_POS = 8;
constexpr uint32_t MXC_F_SPI_CLKCTRL_CLKDIV_POS = 16;
constexpr uint32_t MXC_F_SPI_DMA_TX_FIFO_EN = 1u << 6;
constexpr uint32_t MXC_F_SPI_DMA_TX_FLUSH = 1u << 7;
constexpr uint32_t MXC_F_SPI_DMA_TX_LVL_POS = 8;  // 6 bits, read-only
constexpr uint32_t MXC_F_SPI_DMA_RX_FIFO_EN = 1u << 22;
constexpr uint32_t MXC_F_SPI_DMA_RX_FLUSH = 1u << 23;
constexpr uint32_t MXC_F_SPI_DMA_RX_LVL_POS = 24;  // 6 bits, read-only
constexpr uint32_t MXC_F_SPI_DMA_LVL_MASK = 0x3F;
constexpr uint32_t MXC_F_SPI_INTFL_MST_DONE = 1u << 11;
constexpr uint32_t MXC_F_SPI_STAT_BUSY = 1u << 0;

#if defined(KORVANE_HOST)
extern mxc_spi_regs_t chip_spi[MXC_SPI_INSTANCES];
#define MXC_SPI0 (&chip_spi[0])
#define MXC_SPI1 (&chip_spi[1])
#define MXC_SPI2 (&chip_spi[2])
#define MXC_SPI3 (&chip_spi[3])
#define MXC_SPI4 (&chip_spi[4])
#else
#define MXC_SPI0 ((mxc_spi_regs_t *)0x40046000u)
#define MXC_SPI1 ((mxc_spi_regs_t *)0x40047000u)
#define MXC_SPI2 ((mxc_spi_regs_t *)0x40048000u)
#define MXC_SPI3 ((mxc_spi_regs_t *)0x400BE000u)
#define MXC_SPI4 ((mxc_spi_regs_t *)0x400BE400u)
#endif

mxc_spi_regs_t *MXC_SPI_GET_SPI(unsigned index);
int MXC_SPI_GET_IDX(const mxc_spi_regs_t *spi);

enum mxc_spi_mode_t : uint8_t { SPI_MODE_0, SPI_MODE_1, SPI_MODE_2, SPI_MODE_3 };

// Enables the controller as a bus controller (`master_mode` 1) with
// `num_targets` target selects (1 here; SS0 active high when `ss_polarity`
// is 1), 8-bit characters, mode 0, at `hz`. Quad mode
// and target mode are not supported (E_NOT_SUPPORTED). The pins are the
// caller's to configure.
int MXC_SPI_Init(mxc_spi_regs_t *spi, int master_mode, int quad_mode, int num_targets, unsigned int ss_polarity,
                 unsigned int hz);
int MXC_SPI_Shutdown(mxc_spi_regs_t *spi);
// E_BAD_PARAM when `hz` is 0 or beyond what the clock dividers make
// (PERIPH_CLOCK / 2 down to about 460 Hz); returns E_NO_ERROR otherwise.
int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned int hz);
unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *spi);
// 2-16 bits (else E_BAD_PARAM); E_BAD_STATE while a transfer runs.
int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int bits);
int MXC_SPI_GetDataSize(mxc_spi_regs_t *spi);
int MXC_SPI_SetMode(mxc_spi_regs_t *spi, mxc_spi_mode_t mode);

using mxc_spi_complete_cb_t = void (*)(void *req, int result);
struct mxc_spi_req_t {
    mxc_spi_regs_t *spi;
    int ssIdx;       // target select (0)
    int ssDeassert;  // non-zero: deassert it at the end
    const uint8_t *txData;  // null: send txDummyValue
    uint8_t *rxData;        // null: discard what comes in
    uint32_t txLen;
    uint32_t rxLen;
    uint32_t txCnt;
    uint32_t rxCnt;
    mxc_spi_complete_cb_t completeCB;
    uint16_t txDummyValue;
};

// Blocking: max(txLen, rxLen) bytes clocked out and in (with characters of
// more than 8 bits: both lengths even, else E_BAD_PARAM). E_BAD_STATE when
// the controller is not enabled, E_BAD_PARAM for a target select other
// than 0.
int MXC_SPI_MasterTransaction(mxc_spi_req_t *req);
