// SPI functions of the vendor library stand-in, written against the
// controller's registers alone (mxc_spi.h): the same code runs on the board
// and over the simulated chip's registers.
//
// A transaction keeps both FIFOs moving: it tops the transmit FIFO up and
// empties the receive FIFO in turn, so the controller (which waits for
// either) always goes on. Longer transfers than one transfer count allows are
// split, with SS0 kept asserted in between.
#include "ports/analog/chip/mxc_spi.h"

#include "ports/analog/chip/mxc_device.h"

namespace {

// The mask doubles as the largest count the field can hold, since transfer() writes the count to
// ctrl1 unshifted.
constexpr uint32_t MAX_CHARS = MXC_F_SPI_CTRL1_TX_NUM_CHAR;
// The low and high phases of the clock each have an 8-bit field in clkctrl, so a period can be at
// most 510 ticks.
constexpr uint32_t MAX_HALF_PERIOD = 255;
constexpr uint32_t MAX_CLKDIV = 8;

uint32_t level(uint32_t dma, uint32_t pos) { return (dma >> pos) & MXC_F_SPI_DMA_LVL_MASK; }

void flush_fifos(mxc_spi_regs_t *spi) { spi->dma |= MXC_F_SPI_DMA_TX_FLUSH | MXC_F_SPI_DMA_RX_FLUSH; }

// One transfer of `chars` characters (`bytes` FIFO bytes) of the request,
// from byte `offset` on.
void transfer(mxc_spi_req_t *req, uint32_t offset, uint32_t bytes, uint32_t chars, bool last) {
    mxc_spi_regs_t *spi = req->spi;
    // `bytes` is either `chars` or twice `chars`, so this comparison is enough to tell the two
    // character widths apart.
    bool wide = bytes > chars;  // two FIFO bytes a character
    // SS_CTRL is decided afresh for each transfer, so the hold set for an earlier chunk does not
    // carry over into the last one.
    uint32_t ctrl0 = spi->ctrl0 & ~(MXC_F_SPI_CTRL0_START | MXC_F_SPI_CTRL0_SS_CTRL);
    if (!last || !req->ssDeassert) {
        ctrl0 |= MXC_F_SPI_CTRL0_SS_CTRL;
    }
    spi->ctrl0 = ctrl0;
    spi->ctrl1 = chars;
    // A done flag left from an earlier transfer has to go before START, or the wait at the end
    // would return too early.
    spi->intfl = MXC_F_SPI_INTFL_MST_DONE;
    spi->ctrl0 = ctrl0 | MXC_F_SPI_CTRL0_START;
    uint32_t sent = 0, received = 0;
    // The loop counts received bytes, not sent ones: each byte sent brings one back, so even a
    // pure write has to drain the receive FIFO to finish.
    while (received < bytes) {
        while (sent < bytes && level(spi->dma, MXC_F_SPI_DMA_TX_LVL_POS) < MXC_SPI_FIFO_DEPTH) {
            uint32_t at = offset + sent;
            // Wide characters go low byte first: a dummy value of 0xABCD sends 0xCD at even
            // offsets and 0xAB at odd ones. Wide chunks have an even length, so the parity of `at`
            // holds across chunks.
            uint8_t dummy = uint8_t(wide && at % 2 ? req->txDummyValue >> 8 : req->txDummyValue);
            // Without txData, or past its end when more is read than written, the dummy value
            // keeps the clock running.
            spi->fifo8 = req->txData && at < req->txLen ? req->txData[at] : dummy;
            ++sent;
        }
        while (received < bytes && level(spi->dma, MXC_F_SPI_DMA_RX_LVL_POS) > 0) {
            // The byte is read even when nobody wants it, because the read is what makes room in
            // the FIFO.
            uint8_t byte = uint8_t(spi->fifo8);
            uint32_t at = offset + received;
            if (req->rxData && at < req->rxLen) {
                req->rxData[at] = byte;
            }
            ++received;
        }
    }
    while (!(spi->intfl & MXC_F_SPI_INTFL_MST_DONE)) {
    }
    spi->intfl = MXC_F_SPI_INTFL_MST_DONE;
}

}  // namespace

mxc_spi_regs_t *MXC_SPI_GET_SPI(unsigned index) {
    switch (index) {
    case 0: return MXC_SPI0;
    case 1: return MXC_SPI1;
    case 2: return MXC_SPI2;
    case 3: return MXC_SPI3;
    case 4: return MXC_SPI4;
    default: return nullptr;
    }
}

// Init, Shutdown and MasterTransaction use the negative result to reject a pointer that is not one
// of the controllers.
int MXC_SPI_GET_IDX(const mxc_spi_regs_t *spi) {
    for (unsigned i = 0; i < MXC_SPI_INSTANCES; ++i) {
        if (MXC_SPI_GET_SPI(i) == spi) {
            return int(i);
        }
    }
    return -1;
}

// The controller stays disabled while it is set up and is enabled only once the frequency is
// accepted. After a bad `hz` it is therefore left off, and MXC_SPI_MasterTransaction answers
// E_BAD_STATE.
int MXC_SPI_Init(mxc_spi_regs_t *spi, int master_mode, int quad_mode, int num_targets, unsigned int ss_polarity,
                 unsigned int hz) {
    if (MXC_SPI_GET_IDX(spi) < 0 || num_targets < 1) {
        return E_BAD_PARAM;
    }
    if (!master_mode || quad_mode) {
        return E_NOT_SUPPORTED;
    }
    spi->ctrl0 = 0;
    flush_fifos(spi);
    spi->intfl = 0xFFFFFFFF;
    // Writing the whole register also clears the clock phase and polarity, so a fresh controller
    // is in mode 0 with 8-bit characters.
    spi->ctrl2 = (8u << MXC_F_SPI_CTRL2_NUMBITS_POS) | (ss_polarity ? MXC_F_SPI_CTRL2_SS_POL : 0);
    spi->dma = MXC_F_SPI_DMA_TX_FIFO_EN | MXC_F_SPI_DMA_RX_FIFO_EN;
    int result = MXC_SPI_SetFrequency(spi, hz);
    if (result != E_NO_ERROR) {
        return result;
    }
    spi->ctrl0 = MXC_F_SPI_CTRL0_EN | MXC_F_SPI_CTRL0_MST_MODE;
    return E_NO_ERROR;
}

int MXC_SPI_Shutdown(mxc_spi_regs_t *spi) {
    if (MXC_SPI_GET_IDX(spi) < 0) {
        return E_BAD_PARAM;
    }
    spi->ctrl0 = 0;
    flush_fifos(spi);
    return E_NO_ERROR;
}

int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned int hz) {
    // The shortest period is one tick low and one tick high, which limits the rate to half the
    // peripheral clock.
    if (hz == 0 || hz > MXC_SPI_PERIPH_CLOCK_HZ / 2) {
        return E_BAD_PARAM;
    }
    // The smallest divider exponent whose half periods fit.
    for (uint32_t clkdiv = 0; clkdiv <= MAX_CLKDIV; ++clkdiv) {
        uint32_t clock = MXC_SPI_PERIPH_CLOCK_HZ >> clkdiv;
        // Adding half of `hz` rounds the period to the nearest tick, so the resulting rate can be
        // slightly above or below the one asked for.
        uint32_t period = (clock + hz / 2) / hz;
        if (period <= 2 * MAX_HALF_PERIOD) {
            // An odd period gives its spare tick to the high phase: 9 becomes 4 low and 5 high.
            uint32_t low = period / 2, high = period - period / 2;
            if (low == 0) {
                low = high = 1;
            }
            spi->clkctrl = (low << MXC_F_SPI_CLKCTRL_LO_POS) | (high << MXC_F_SPI_CLKCTRL_HI_POS) |
                           (clkdiv << MXC_F_SPI_CLKCTRL_CLKDIV_POS);
            return E_NO_ERROR;
        }
    }
    // The rate is too slow: even with the largest divider the period is longer than 510 ticks.
    // clkctrl keeps its old value.
    return E_BAD_PARAM;
}

// Computes the rate from the register, so it shows the effect of rounding; it is 0 when no period
// is set.
unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *spi) {
    uint32_t clkctrl = spi->clkctrl;
    uint32_t period = ((clkctrl >> MXC_F_SPI_CLKCTRL_LO_POS) & 0xFF) + ((clkctrl >> MXC_F_SPI_CLKCTRL_HI_POS) & 0xFF);
    uint32_t clkdiv = (clkctrl >> MXC_F_SPI_CLKCTRL_CLKDIV_POS) & 0xF;
    return period ? (MXC_SPI_PERIPH_CLOCK_HZ >> clkdiv) / period : 0;
}

int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int bits) {
    if (bits < 2 || bits > 16) {
        return E_BAD_PARAM;
    }
    if (spi->stat & MXC_F_SPI_STAT_BUSY) {
        return E_BAD_STATE;
    }
    // The field has 4 bits, so 16 is stored as 0 (16 & 0xF), which MXC_SPI_GetDataSize turns back
    // into 16.
    spi->ctrl2 = (spi->ctrl2 & ~MXC_F_SPI_CTRL2_NUMBITS) | (uint32_t(bits & 0xF) << MXC_F_SPI_CTRL2_NUMBITS_POS);
    return E_NO_ERROR;
}

int MXC_SPI_GetDataSize(mxc_spi_regs_t *spi) {
    uint32_t bits = (spi->ctrl2 & MXC_F_SPI_CTRL2_NUMBITS) >> MXC_F_SPI_CTRL2_NUMBITS_POS;
    return bits ? int(bits) : 16;
}

int MXC_SPI_SetMode(mxc_spi_regs_t *spi, mxc_spi_mode_t mode) {
    if (mode > SPI_MODE_3) {
        return E_BAD_PARAM;
    }
    uint32_t ctrl2 = spi->ctrl2 & ~(MXC_F_SPI_CTRL2_CLKPHA | MXC_F_SPI_CTRL2_CLKPOL);
    // Bit 0 of the mode is the phase and bit 1 the polarity, so mode 2 sets CLKPOL alone.
    spi->ctrl2 = ctrl2 | ((mode & 1) ? MXC_F_SPI_CTRL2_CLKPHA : 0) | ((mode & 2) ? MXC_F_SPI_CTRL2_CLKPOL : 0);
    return E_NO_ERROR;
}

int MXC_SPI_MasterTransaction(mxc_spi_req_t *req) {
    if (!req || MXC_SPI_GET_IDX(req->spi) < 0) {
        return E_NULL_PTR;
    }
    mxc_spi_regs_t *spi = req->spi;
    if ((spi->ctrl0 & (MXC_F_SPI_CTRL0_EN | MXC_F_SPI_CTRL0_MST_MODE)) != (MXC_F_SPI_CTRL0_EN | MXC_F_SPI_CTRL0_MST_MODE)) {
        return E_BAD_STATE;
    }
    if (req->ssIdx != 0) {
        return E_BAD_PARAM;
    }
    // Both directions share the clock, so the longer one sets the length: with txLen 2 and rxLen
    // 5, five bytes are exchanged and the last three sent are dummies.
    uint32_t bytes = req->txLen > req->rxLen ? req->txLen : req->rxLen;
    uint32_t per_char = MXC_SPI_GetDataSize(spi) > 8 ? 2 : 1;
    // The OR has its lowest bit set when either length is odd, which would leave half a character
    // over.
    if (per_char == 2 && ((req->txLen | req->rxLen) & 1)) {
        return E_BAD_PARAM;
    }
    req->txCnt = req->rxCnt = 0;
    // Bytes left in the receive FIFO would otherwise be taken for the start of this request's
    // answer.
    flush_fifos(spi);
    spi->dma |= MXC_F_SPI_DMA_TX_FIFO_EN | MXC_F_SPI_DMA_RX_FIFO_EN;
    uint32_t done = 0;
    do {
        uint32_t chunk = bytes - done;
        // The limit counts characters, so 2-byte characters allow chunks of twice as many bytes.
        if (chunk > MAX_CHARS * per_char) {
            chunk = MAX_CHARS * per_char;
        }
        transfer(req, done, chunk, chunk / per_char, done + chunk == bytes);
        done += chunk;
    } while (done < bytes);
    req->txCnt = req->txLen;
    req->rxCnt = req->rxLen;
    return E_NO_ERROR;
}
