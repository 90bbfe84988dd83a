// The UARTs' lines as the parts outside the chip see them (model/uart.cpp).
//
// A UART sends one frame at a time, each taking its real time at the UART's
// rate (start bit, data bits, parity bit, stop bits); when a frame has left
// its TX line the UART's link hears it. Whatever drives a UART's RX line (a
// link's other end, a pseudo-terminal) hands it whole frames, with the
// format they were sent in: a frame in another format (another rate beyond
// 3 %, other data bits, parity on one side only) is a framing error, one with
// the other parity a parity error, and one that finds the 8-byte receive
// FIFO full is lost, as on the chip.
//
// Flow control: a UART with flow control on sends a frame only while its
// link says it is clear to send (the other end's RTS), and its own RTS
// (chip_uart_ready_to_receive) is off while its receive FIFO has no room for
// one more frame; when that changes it tells its link (rts_changed), whose
// other end can then go on.
#pragma once

#include <cstdint>

constexpr unsigned CHIP_UART_COUNT = 4;

struct chip_uart_format {
    uint32_t baud = 0;  // the rate the UART's divider makes
    uint8_t data_bits = 8;
    uint8_t parity = 0;  // 0 none, 1 even, 2 odd
    uint8_t stop_bits = 1;

    // Nanoseconds one frame takes.
    uint64_t frame_ns() const;
};

// What a UART's lines are wired to; one link per UART.
class chip_uart_link {
public:
    virtual ~chip_uart_link();  // in the devices' library
    // A frame has just left `uart`'s TX line.
    virtual void frame(unsigned uart, uint8_t byte, const chip_uart_format &format) = 0;
    // `uart`'s CTS input: whether it may send.
    virtual bool clear_to_send(unsigned uart) {
        (void)uart;
        return true;
    }
    // `uart`'s RTS output may have changed.
    virtual void rts_changed(unsigned uart) { (void)uart; }
};

// Wires `link` to `uart` (null: nothing); false when it has a link already.
bool chip_uart_connect(unsigned uart, chip_uart_link *link);
// A frame arrives on `uart`'s RX line now; a stopped UART hears nothing.
void chip_uart_receive(unsigned uart, uint8_t byte, const chip_uart_format &format);
// `uart`'s RTS output: true while it can take a frame.
bool chip_uart_ready_to_receive(unsigned uart);
// The UART runs (its baud clock is on), and its format.
bool chip_uart_running(unsigned uart);
chip_uart_format chip_uart_format_of(unsigned uart);
// `uart`'s CTS input may have changed (the link's other end freed room): it
// sends what waits.
void chip_uart_cts_changed(unsigned uart);
