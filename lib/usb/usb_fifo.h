// A byte ring over a caller's static buffer, used for the class drivers' FIFOs.
//
// `read` is the index of the oldest byte and `count` the bytes held, so the ring
// is full at count == size and never needs a spare slot. Single-threaded: both
// ends are used from the stack's task and the firmware's own thread only.
#pragma once

#include <stdint.h>
#include <string.h>

struct usb_fifo_t {
    uint8_t *buffer;
    uint16_t size;
    uint16_t read;
    uint16_t count;
};

static inline void usb_fifo_init(usb_fifo_t *f, uint8_t *buffer, uint16_t size) {
    f->buffer = buffer;
    f->size = size;
    f->read = 0;
    f->count = 0;
}
static inline void usb_fifo_clear(usb_fifo_t *f) { f->read = f->count = 0; }
static inline uint32_t usb_fifo_count(const usb_fifo_t *f) { return f->count; }
static inline uint32_t usb_fifo_free(const usb_fifo_t *f) { return (uint32_t)(f->size - f->count); }

// Appends up to `length` bytes; returns how many fitted.
static inline uint32_t usb_fifo_write(usb_fifo_t *f, const void *data, uint32_t length) {
    const uint8_t *src = (const uint8_t *)data;
    uint32_t n = length < usb_fifo_free(f) ? length : usb_fifo_free(f);
    for (uint32_t i = 0; i < n; i++) {
        f->buffer[(f->read + f->count) % f->size] = src[i];
        f->count++;
    }
    return n;
}

// Copies up to `length` of the oldest bytes without removing them.
static inline uint32_t usb_fifo_peek(const usb_fifo_t *f, uint32_t skip, void *data, uint32_t length) {
    uint8_t *dst = (uint8_t *)data;
    if (skip >= f->count) return 0;
    uint32_t n = f->count - skip;
    if (length < n) n = length;
    for (uint32_t i = 0; i < n; i++) dst[i] = f->buffer[(f->read + skip + i) % f->size];
    return n;
}

static inline void usb_fifo_drop(usb_fifo_t *f, uint32_t length) {
    if (length > f->count) length = f->count;
    f->read = (uint16_t)((f->read + length) % f->size);
    f->count = (uint16_t)(f->count - length);
}

static inline uint32_t usb_fifo_read(usb_fifo_t *f, void *data, uint32_t length) {
    uint32_t n = usb_fifo_peek(f, 0, data, length);
    usb_fifo_drop(f, n);
    return n;
}
