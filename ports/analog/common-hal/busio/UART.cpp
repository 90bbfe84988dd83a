// busio.UART on the MAX32690's UARTs.
//
// Each instance has its own context here: the receive ring (its storage in
// the port's heap), the one-byte receive request that is always outstanding
// while the ring has room, the transmit request of a write in progress and
// the receive error to report. The interrupt and the library's callbacks
// touch only this context, never the collected heap, so a UART object the
// collector is about to finalise cannot be written to from the interrupt;
// deinit clears the context. Nothing is shared between instances: the bytes
// one UART receives go to its own ring.
//
// Receiving: the callback of each completed one-byte request puts the byte
// in the ring and, while there is room, starts the next request, so bytes
// flow into the ring as they arrive. With the ring full the request stops:
// the chip's FIFO then takes eight more bytes and drops the rest (with flow
// control it holds the sender off instead); a read that makes room starts
// it again. Lost or malformed bytes are reported once by the next read.
//
// Waiting (a read for its bytes, a write for the UART to take them, deinit
// for the last frames) runs the background tasks, raises a pending
// exception (Ctrl-C) and sleeps until the next interrupt or the deadline.
#include "shared-bindings/busio/UART.h"

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/peripherals/max32690/pin_maps.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/ringbuf.h"
#include "py/scheduler.h"
#include "py/stream.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr IRQn_Type IRQS[NUM_UART] = {UART0_IRQn, UART1_IRQn, UART2_IRQn, UART3_IRQn};
constexpr uint32_t IRQ_PRIORITY = 1;  // 0x20 in the priority register's top three bits
constexpr uint32_t WRITE_STALL_MIN_MS = 1000;
constexpr uint64_t DRAIN_MARGIN_MS = 10;

struct uart_context {
    bool active = false;
    ringbuf_t ring = {};
    bool owns_storage = false;  // the ring's storage came from the port's heap
    uint8_t received = 0;  // the receive request's byte
    mxc_uart_req_t rx_request = {};
    bool receiving = false;
    int rx_error = E_NO_ERROR;
    mxc_uart_req_t tx_request = {};
    bool tx_pending = false;  // a write waits for its request (all zero: the table needs no data)
    int tx_result = E_NO_ERROR;
};
uart_context contexts[NUM_UART];

void uart_callback(mxc_uart_req_t *req, int result);

// With interrupts masked, or from the interrupt.
void start_receiving(unsigned id) {
    uart_context &c = contexts[id];
    if (!c.active || c.receiving || ringbuf_num_filled(&c.ring) >= c.ring.size) {
        return;
    }
    c.rx_request = {MXC_UART_GET_UART(id), nullptr, &c.received, 0, 1, 0, 0, uart_callback};
    c.receiving = MXC_UART_TransactionAsync(&c.rx_request) == E_NO_ERROR;
}

void uart_callback(mxc_uart_req_t *req, int result) {
    int id = MXC_UART_GET_IDX(req->uart);
    if (id < 0 || !contexts[id].active) {
        return;
    }
    uart_context &c = contexts[id];
    if (req == &c.tx_request) {
        c.tx_pending = false;
        c.tx_result = result;
        return;
    }
    c.receiving = false;
    if (result == E_ABORT) {
        return;
    }
    if (result == E_NO_ERROR) {
        ringbuf_put(&c.ring, c.received);
    } else {
        c.rx_error = result;
    }
    start_receiving(unsigned(id));
}

void uart_isr() {
    for (unsigned id = 0; id < NUM_UART; ++id) {
        if (contexts[id].active) {
            MXC_UART_AsyncHandler(MXC_UART_GET_UART(id));
        }
    }
}

enum class wait_result : uint8_t { done, timed_out, interrupted };

// Waits until `done()` or `deadline_ms`, running background work (which is
// also where the simulated board's devices move on); returns early when an
// exception is pending and `interruptible` (the caller cleans up and raises
// it).
template <typename Done>
wait_result wait_until(uint64_t deadline_ms, Done done, bool interruptible = true) {
    for (;;) {
        if (done()) {
            return wait_result::done;
        }
        uint64_t now = supervisor_ticks_ms64();
        if (now >= deadline_ms) {
            return wait_result::timed_out;
        }
        background_callback_run_all();
        if (interruptible && GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL) {
            return wait_result::interrupted;
        }
        if (done()) {
            return wait_result::done;
        }
        uint64_t ticks = (deadline_ms - now) * 1024 / 1000;
        port_interrupt_after_ticks(uint32_t(ticks > 0xFFFFFF ? 0xFFFFFF : ticks ? ticks : 1));
        port_idle_until_interrupt();
    }
}

uint32_t masked_count(uart_context &c) {
    common_hal_mcu_disable_interrupts();
    uint32_t n = ringbuf_num_filled(&c.ring);
    common_hal_mcu_enable_interrupts();
    return n;
}

[[noreturn]] void raise_read_error() { gk_raise_RuntimeError(GK_ERROR_TEXT("UART read error")); }

// Undoes a construction that failed after the UART started and its pins
// were claimed.
void abandon(busio_uart_obj_t *self) {
    MXC_UART_Shutdown(self->uart_regs);
    common_hal_mcu_pin_release(self->rx_pin);
    common_hal_mcu_pin_release(self->tx_pin);
    common_hal_mcu_pin_release(self->rts_pin);
    common_hal_mcu_pin_release(self->cts_pin);
    self->rx_pin = self->tx_pin = self->rts_pin = self->cts_pin = nullptr;
}

uint64_t deadline_after(gk_float_t seconds) {
    return supervisor_ticks_ms64() + uint64_t(seconds * 1000);
}

}  // namespace

void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
                                     const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts,
                                     const mcu_pin_obj_t *rs485_dir, bool rs485_invert, uint32_t baudrate,
                                     uint8_t bits, busio_uart_parity_t parity, uint8_t stop, gk_float_t timeout,
                                     uint16_t receiver_buffer_size, uint8_t *receiver_buffer) {
    if (rs485_dir || rs485_invert) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("RS485"));
    }
    if (!rx || !tx) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("UART needs TX & RX"));
    }
    const mcu_pin_obj_t *pins[] = {tx, rx};
    int id = pin_map_find(uart_maps, NUM_UART, pins, 2);
    if (id < 0) {
        raise_ValueError_invalid_pins();
    }
    uart_context &c = contexts[id];
    if (c.active) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), GK_QSTR_UART);
    }
    self->uart_id = uint8_t(id);
    self->uart_map = &uart_maps[id];
    self->uart_regs = MXC_UART_GET_UART(unsigned(id));
    self->rx_pin = self->tx_pin = self->rts_pin = self->cts_pin = nullptr;
    if (MXC_UART_Init(self->uart_regs, baudrate, MXC_UART_IBRO_CLK) != E_NO_ERROR) {
        gk_raise_RuntimeError_varg(GK_ERROR_TEXT("%q init failed"), GK_QSTR_UART);
    }
    self->rx_pin = rx;
    self->tx_pin = tx;
    common_hal_mcu_pin_claim(rx);
    common_hal_mcu_pin_claim(tx);
    MXC_GPIO_Config(self->uart_map);
    if ((cts != nullptr) != (rts != nullptr)) {
        abandon(self);
        gk_raise_ValueError(GK_ERROR_TEXT("Both RX and TX required for flow control"));
    }
    if (cts) {
        MXC_UART_SetFlowCtrl(self->uart_regs, MXC_UART_FLOW_EN, 8);
        self->rts_pin = rts;
        self->cts_pin = cts;
        common_hal_mcu_pin_claim(rts);
        common_hal_mcu_pin_claim(cts);
    }
    if (bits != 8) {
        abandon(self);
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q must be %d"), GK_QSTR_bits, 8);
    }
    MXC_UART_SetDataSize(self->uart_regs, bits);
    MXC_UART_SetStopBits(self->uart_regs, stop == 2 ? MXC_UART_STOP_2 : MXC_UART_STOP_1);
    MXC_UART_SetParity(self->uart_regs, parity == BUSIO_UART_PARITY_EVEN  ? MXC_UART_PARITY_EVEN_0
                                        : parity == BUSIO_UART_PARITY_ODD ? MXC_UART_PARITY_ODD_0
                                                                          : MXC_UART_PARITY_DISABLE);
    self->baudrate = baudrate;
    self->stop_bits = stop;
    self->bits = bits;
    self->parity = parity != BUSIO_UART_PARITY_NONE;
    self->error = 0;
    self->timeout = timeout < 0 || timeout > 100 ? 1.0f : timeout;

    // The ring takes any size: it wraps by count, not by mask.
    uint8_t *storage = receiver_buffer;
    if (!storage) {
        storage = static_cast<uint8_t *>(port_malloc(receiver_buffer_size, false));
        if (!storage) {
            abandon(self);
            m_malloc_fail(receiver_buffer_size);
        }
    }
    common_hal_mcu_disable_interrupts();
    c = uart_context{};
    ringbuf_init(&c.ring, storage, receiver_buffer_size);
    c.owns_storage = receiver_buffer == nullptr;
    c.active = true;
    start_receiving(unsigned(id));
    common_hal_mcu_enable_interrupts();

    IRQn_Type irq = IRQS[id];
    NVIC_ClearPendingIRQ(irq);
    NVIC_DisableIRQ(irq);
    NVIC_SetPriority(irq, IRQ_PRIORITY);
    NVIC_SetVector(irq, uart_isr);
    NVIC_EnableIRQ(irq);
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    if (common_hal_busio_uart_deinited(self)) {
        return;
    }
    // The frames still queued go out first (eight at most, and the one on
    // the line).
    uint64_t frame_us = uint64_t(1 + self->bits + (self->parity ? 1 : 0) + self->stop_bits) * 1000000 /
                        (self->baudrate ? self->baudrate : 1);
    uint64_t deadline = supervisor_ticks_ms64() + 9 * frame_us / 1000 + DRAIN_MARGIN_MS;
    mxc_uart_regs_t *uart = self->uart_regs;
    wait_until(deadline, [uart] { return !(MXC_UART_GetStatus(uart) & MXC_F_UART_STATUS_TX_BUSY); }, false);
    uart_context &c = contexts[self->uart_id];
    NVIC_DisableIRQ(IRQS[self->uart_id]);
    common_hal_mcu_disable_interrupts();
    MXC_UART_Shutdown(uart);
    uint8_t *storage = c.owns_storage ? c.ring.buf : nullptr;
    c = uart_context{};
    common_hal_mcu_enable_interrupts();
    if (storage) {
        port_free(storage);
    }
    self->error = -GK_EIO;
    common_hal_mcu_pin_release(self->rx_pin);
    common_hal_mcu_pin_release(self->tx_pin);
    if (self->rts_pin && self->cts_pin) {
        common_hal_mcu_pin_release(self->rts_pin);
        common_hal_mcu_pin_release(self->cts_pin);
    }
    self->rx_pin = self->tx_pin = self->rts_pin = self->cts_pin = nullptr;
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) { return self->rx_pin == nullptr; }

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t length, int *errcode) {
    (void)errcode;
    return common_hal_busio_uart_read_until(self, data, length, -1, false);
}

size_t common_hal_busio_uart_read_until(busio_uart_obj_t *self, uint8_t *data, size_t length, int stop_byte,
                                        bool continuing) {
    uart_context &c = contexts[self->uart_id];
    bool line = stop_byte >= 0;
    uint64_t deadline = deadline_after(self->timeout);
    size_t moved = 0;
    uint32_t scanned = 0;  // bytes at the front of the ring known not to be the stop byte
    for (;;) {
        if (c.rx_error != E_NO_ERROR) {
            // Reported by the read that has nothing else to give.
            if (moved > 0 || continuing) {
                return moved;
            }
            c.rx_error = E_NO_ERROR;
            raise_read_error();
        }
        // The bytes go over once all have come (or, for a line, through the
        // stop byte), or whenever the ring is full: a read longer than the
        // ring cannot leave them there.
        common_hal_mcu_disable_interrupts();
        uint32_t available = ringbuf_num_filled(&c.ring);
        size_t wanted = length - moved;
        uint32_t in_reach = uint32_t(available < wanted ? available : wanted);
        if (line) {
            while (scanned < in_reach && ringbuf_peek(&c.ring, scanned) != stop_byte) {
                ++scanned;
            }
        }
        uint32_t take = line && scanned < in_reach ? scanned + 1
                        : in_reach == wanted || available == c.ring.size ? in_reach
                                                                         : 0;
        if (take > 0) {
            moved += ringbuf_get_n(&c.ring, data + moved, take);
            scanned = 0;
            start_receiving(self->uart_id);
        }
        uint32_t seen = ringbuf_num_filled(&c.ring);
        common_hal_mcu_enable_interrupts();
        if (moved == length || (line && take > 0 && data[moved - 1] == stop_byte)) {
            return moved;
        }
        auto more_to_do = [&c, seen, line, wanted = length - moved] {
            uint32_t n = ringbuf_num_filled(&c.ring);
            return (line ? n != seen : n >= wanted) || n == c.ring.size || c.rx_error != E_NO_ERROR;
        };
        wait_result result = wait_until(deadline, more_to_do);
        if (result == wait_result::interrupted) {
            gk_handle_pending(true);
        }
        if (result == wait_result::done) {
            if (line) {
                deadline = deadline_after(self->timeout);  // a line is over once it has been quiet that long
            }
            continue;
        }
        if (more_to_do()) {
            continue;  // came just at the deadline
        }
        // Timed out. Bytes already handed over cannot go back: what has come
        // since goes with them. Otherwise they all stay in the ring for a
        // later read.
        if (moved > 0) {
            common_hal_mcu_disable_interrupts();
            moved += ringbuf_get_n(&c.ring, data + moved, uint32_t(length - moved));
            start_receiving(self->uart_id);
            common_hal_mcu_enable_interrupts();
            return moved;
        }
        if (continuing) {
            return 0;
        }
        gk_raise_RuntimeError(GK_ERROR_TEXT("UART transaction timeout"));
    }
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t length, int *errcode) {
    uart_context &c = contexts[self->uart_id];
    if (length == 0) {
        return 0;
    }
    c.tx_request = {self->uart_regs, data, nullptr, uint32_t(length), 0, 0, 0, uart_callback};
    c.tx_pending = true;
    c.tx_result = E_NO_ERROR;
    common_hal_mcu_disable_interrupts();
    int started = MXC_UART_TransactionAsync(&c.tx_request);
    common_hal_mcu_enable_interrupts();
    if (started != E_NO_ERROR) {
        c.tx_pending = false;
        gk_raise_ValueError(GK_ERROR_TEXT("All UART peripherals are in use"));
    }
    uint32_t stall_ms = uint32_t(self->timeout * 1000);
    stall_ms = stall_ms > WRITE_STALL_MIN_MS ? stall_ms : WRITE_STALL_MIN_MS;
    uint32_t taken = 0;
    wait_result result;
    do {
        taken = c.tx_request.txCnt;
        result = wait_until(supervisor_ticks_ms64() + stall_ms,
                            [&c, taken] { return !c.tx_pending || c.tx_request.txCnt != taken; });
    } while (result == wait_result::done && c.tx_pending);
    if (c.tx_pending) {
        // Held up, or interrupted: the request must not outlive the buffer.
        common_hal_mcu_disable_interrupts();
        MXC_UART_AbortAsync(self->uart_regs);
        start_receiving(self->uart_id);
        common_hal_mcu_enable_interrupts();
        taken = c.tx_request.txCnt;
        if (result == wait_result::interrupted) {
            gk_handle_pending(true);
        }
        if (taken == 0) {
            *errcode = GK_EAGAIN;
            return GK_STREAM_ERROR;
        }
        return taken;
    }
    if (c.tx_result != E_NO_ERROR) {
        *errcode = GK_EIO;
        return GK_STREAM_ERROR;
    }
    return length;
}

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self) { return self->baudrate; }

void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate) {
    if (MXC_UART_SetFrequency(self->uart_regs, baudrate, MXC_UART_IBRO_CLK) < 0) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), GK_QSTR_baudrate);
    }
    self->baudrate = baudrate;
}

gk_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) { return self->timeout; }
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, gk_float_t timeout) { self->timeout = timeout; }

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return masked_count(contexts[self->uart_id]);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    uart_context &c = contexts[self->uart_id];
    common_hal_mcu_disable_interrupts();
    MXC_UART_ClearRXFIFO(self->uart_regs);
    MXC_UART_ClearFlags(self->uart_regs, MXC_UART_RX_ERROR_FLAGS);
    ringbuf_clear(&c.ring);
    c.rx_error = E_NO_ERROR;
    start_receiving(self->uart_id);
    common_hal_mcu_enable_interrupts();
}

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self) {
    return !(MXC_UART_GetStatus(self->uart_regs) & MXC_F_UART_STATUS_TX_BUSY);
}
