// busio.UART: a hardware UART as a stream.
//
// The hardware layer receives all the time: its interrupt moves every byte
// that arrives into the object's receive ring, whether or not a read waits,
// and reads take from the ring. Failures raise (RuntimeError "UART read
// error", "UART transaction timeout") or come back as errno values through
// the stream protocol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/analog/common-hal/busio/UART.h"

extern const gk_obj_type_t busio_uart_type;
extern const gk_obj_type_t busio_uart_parity_type;

enum busio_uart_parity_t { BUSIO_UART_PARITY_NONE, BUSIO_UART_PARITY_EVEN, BUSIO_UART_PARITY_ODD };

// `receiver_buffer` is where the ring would live if a caller had storage of
// its own (null here: the port's heap). Pins are claimed only on success;
// on any error they are left free.
void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
                                     const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts,
                                     const mcu_pin_obj_t *rs485_dir, bool rs485_invert, uint32_t baudrate,
                                     uint8_t bits, busio_uart_parity_t parity, uint8_t stop, gk_float_t timeout,
                                     uint16_t receiver_buffer_size, uint8_t *receiver_buffer);
// Lets what is queued go out, stops the UART, frees the pins and the ring.
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
// Waits up to the timeout until `length` bytes have come and hands them
// over; raises "UART transaction timeout" when they do not all come (those
// that did stay in the ring). A read longer than the ring hands over what it
// has whenever the ring fills, and at the timeout returns those and what has
// come since. Raises "UART read error" once after bytes were lost or
// malformed; a read that already took bytes returns them and leaves the
// error for the next read.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t length, int *errcode);
// The same, and with `stop_byte` (0-255; -1 for none) it ends after the
// first such byte and waits until no byte has come for the timeout; the
// bytes of an unfinished line stay in the ring unless the line outgrew it.
// `continuing` is for a read that already holds bytes of the same request:
// a timeout or a read error then returns 0 (the error is reported by the
// next read) instead of raising.
size_t common_hal_busio_uart_read_until(busio_uart_obj_t *self, uint8_t *data, size_t length, int stop_byte,
                                        bool continuing);
// Queues the bytes and waits until the UART has taken them all; returns the
// count. When the line is held up (flow control) for the timeout (at least a
// second) it returns the count taken so far, or GK_STREAM_ERROR with
// *errcode = EAGAIN when none was.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t length, int *errcode);
uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
// Applies a new rate (the bindings check it is one of the standard ones).
void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
gk_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, gk_float_t timeout);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);
