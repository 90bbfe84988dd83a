// Byte ring buffer: `size` bytes, a read and a write index that wrap to 0
// at `size`, and `used`, the count of stored bytes (so a full buffer uses
// every byte). No locking: a user sharing one with interrupt code guards it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ringbuf_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t used;
    uint32_t next_read;
    uint32_t next_write;
};

// Over a caller's buffer; returns whether one was given.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, uint32_t size);
// Over a block of the collected heap (MemoryError when there is none).
bool ringbuf_alloc(ringbuf_t *r, uint32_t size);
void ringbuf_deinit(ringbuf_t *r);
// The next byte, or -1 when empty.
int ringbuf_get(ringbuf_t *r);
// The byte `offset` places after the next one, left in place; -1 past the end.
int ringbuf_peek(const ringbuf_t *r, uint32_t offset);
// 0, or -1 when full.
int ringbuf_put(ringbuf_t *r, uint8_t byte);
void ringbuf_clear(ringbuf_t *r);
uint32_t ringbuf_num_filled(const ringbuf_t *r);
// Bytes stored / read before the buffer became full / empty.
uint32_t ringbuf_put_n(ringbuf_t *r, const uint8_t *bytes, uint32_t n);
uint32_t ringbuf_get_n(ringbuf_t *r, uint8_t *out, uint32_t n);
