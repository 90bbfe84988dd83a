// A USB CDC serial channel as a Python stream object (usb_cdc.Serial).
//
// `idx` is the channel's CDC instance in the device stack (the console is 0;
// the data channel is 1 beside the console and 0 without it). Timeouts are
// seconds; a negative one (None in Python) waits for ever, 0 returns at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct usb_cdc_serial_obj_t {
    gk_obj_base_t base;
    gk_float_t timeout;
    gk_float_t write_timeout;
    uint8_t idx;
};

extern const gk_obj_type_t usb_cdc_serial_type;

// The two channels' objects (static: they outlive every run).
extern usb_cdc_serial_obj_t usb_cdc_console_obj;
extern usb_cdc_serial_obj_t usb_cdc_data_obj;

// Reads up to `length` bytes (length > 0): what has arrived, then, unless the
// timeout is 0, more until `length`, the timeout, or a pending interrupt
// (which gives 0, dropping what was read: the interrupt ends the program's
// wait). Returns the count.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t length);
// Writes the same way, with the write timeout.
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t length);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
uint32_t common_hal_usb_cdc_serial_get_out_waiting(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_output_buffer(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_flush(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
// Poll answers: bytes are waiting; the transmit FIFO is empty.
bool common_hal_usb_cdc_serial_readable(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_writable(usb_cdc_serial_obj_t *self);

// Chooses the channels (false, nothing changed, once USB is connected) and
// numbers their instances.
bool shared_module_usb_cdc_enable(bool console, bool data);
