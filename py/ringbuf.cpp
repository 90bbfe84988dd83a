// Byte ring buffer (see ringbuf.h).
#include "py/ringbuf.h"

#include "py/misc.h"

// A null `buf` forces the size to 0, which makes the ring empty and full at once: ringbuf_get
// returns -1 and ringbuf_put refuses the byte, so neither touches the null pointer.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, uint32_t size) {
    r->buf = buf;
    r->size = buf != nullptr ? size : 0;
    ringbuf_clear(r);
    return buf != nullptr;
}

bool ringbuf_alloc(ringbuf_t *r, uint32_t size) { return ringbuf_init(r, m_new(uint8_t, size), size); }

void ringbuf_deinit(ringbuf_t *r) { ringbuf_init(r, nullptr, 0); }

void ringbuf_clear(ringbuf_t *r) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
}

uint32_t ringbuf_num_filled(const ringbuf_t *r) { return r->used; }

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t byte = r->buf[r->next_read];
    if (++r->next_read >= r->size) {
        r->next_read = 0;
    }
    r->used--;
    return byte;
}

int ringbuf_peek(const ringbuf_t *r, uint32_t offset) {
    if (offset >= r->used) {
        return -1;
    }
    // Both next_read and offset are below size here, so one subtraction is enough to wrap: with
    // size 8, next_read 6 and offset 3, `at` is 9 and the byte comes from buf[1].
    uint32_t at = r->next_read + offset;
    return r->buf[at >= r->size ? at - r->size : at];
}

int ringbuf_put(ringbuf_t *r, uint8_t byte) {
    if (r->used >= r->size) {
        return -1;
    }
    r->buf[r->next_write] = byte;
    if (++r->next_write >= r->size) {
        r->next_write = 0;
    }
    r->used++;
    return 0;
}

uint32_t ringbuf_put_n(ringbuf_t *r, const uint8_t *bytes, uint32_t n) {
    uint32_t i = 0;
    // Stops at the first refused byte: the first i bytes are stored and the rest stay with the
    // caller.
    while (i < n && ringbuf_put(r, bytes[i]) == 0) {
        i++;
    }
    return i;
}

uint32_t ringbuf_get_n(ringbuf_t *r, uint8_t *out, uint32_t n) {
    uint32_t i = 0;
    for (; i < n; i++) {
        int byte = ringbuf_get(r);
        if (byte < 0) {
            break;
        }
        out[i] = uint8_t(byte);
    }
    return i;
}
