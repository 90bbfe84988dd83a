// vstr_t: growth rules and the append, insert and cut operations.
//
// All appending goes through ensure_extra, which either finds the room or
// raises before touching the content, so a failed append (a full fixed buffer,
// an exhausted heap) leaves the builder exactly as it was.
#include "py/vstr.h"

#include <cstring>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/unicode.h"

// Bytes are written at buf + len and len then moves past them, so room has to be reserved before
// either step. Inserts reserve the same way and shift the tail up; cuts only shift bytes down or
// lower len, and keep the capacity. Printed output takes the same path, because the print sink
// hands its text to vstr_add_strn. An init function must run before the other operations, and
// again after vstr_clear before the builder is reused.
[[noreturn]] static void fixed_buffer_overflow() { gk_raise_msg(&gk_type_RuntimeError, nullptr); }

// a + b, or a memory-exhaustion error when it would wrap around.
static size_t add_size(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        m_malloc_fail(SIZE_MAX);
    }
    return sum;
}

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    // Text only: the collector need not look for pointers in it.
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // Here len + 1 would wrap to 0, and vstr_init would allocate one byte while len claimed
    // SIZE_MAX.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    // Set after vstr_init, which resets len to 0. The spare byte lets vstr_null_terminated_str
    // finish without reallocating.
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void print_to_vstr(void *data, const char *str, size_t len) {
    vstr_add_strn_amortised(static_cast<vstr_t *>(data), str, len);
}

void vstr_init_print(vstr_t *vstr, size_t alloc, gk_print_t *print) {
    vstr_init(vstr, alloc);
    // The sink keeps this raw pointer, so vstr must stay in place for as long as print is used.
    print->data = vstr;
    print->print_strn = print_to_vstr;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// Reallocates a heap buffer to exactly new_alloc bytes.
static void resize(vstr_t *vstr, size_t new_alloc) {
    // vstr_extend and vstr_null_terminated_str come here directly, so the check is needed even
    // though ensure_extra has its own.
    if (vstr->fixed_buf) {
        fixed_buffer_overflow();
    }
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
}

// Room for `size` more bytes, with at least 16 bytes of slack after growth.
static void ensure_extra(vstr_t *vstr, size_t size) {
    size_t needed = add_size(vstr->len, size);
    if (needed > vstr->alloc) {
        if (vstr->fixed_buf) {
            fixed_buffer_overflow();
        }
        (void)add_size(needed, 16 + 8);
        // Needing 10 bytes gives (26 & ~7) + 8 = 32. The check above covers needed + 24, the most
        // this can reach, so it cannot wrap.
        resize(vstr, ((needed + 16) & ~size_t(7)) + 8);
    }
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    resize(vstr, add_size(vstr->alloc, size));
    // This is the end of the content; a caller that writes here must raise len itself.
    return vstr->buf + vstr->len;
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    ensure_extra(vstr, len);
    // Taken only after ensure_extra, which may have moved the buffer.
    char *start = vstr->buf + vstr->len;
    vstr->len += len;
    return start;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len >= vstr->alloc) {
        resize(vstr, add_size(vstr->len, 1));
    }
    // The NUL is not counted in len, so the next append overwrites it.
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t byte) { *vstr_add_len(vstr, 1) = static_cast<char>(byte); }

void vstr_add_char(vstr_t *vstr, uint32_t c) {
    GK_ASSERT(c <= 0x10ffff && "code point out of range");
    char buf[UTF8_MAX_LEN];
    vstr_add_strn(vstr, buf, utf8_encode(c, buf));
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    // Growth may move the buffer before the copy, so str must not point into this builder's own
    // heap content.
    ensure_extra(vstr, len);
    memcpy(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_add_strn_amortised(vstr_t *vstr, const char *str, size_t len) {
    if (len <= vstr->alloc - vstr->len) {
        memcpy(vstr->buf + vstr->len, str, len);
        vstr->len += len;
        return;
    }
    if (!vstr->fixed_buf) {
        size_t needed = add_size(vstr->len, len);
        (void)add_size(needed, 16 + 8);
        size_t target = ((needed + 16) & ~size_t(7)) + 8; // the usual slack
        size_t grown = vstr->alloc + vstr->alloc / 2;
        if (grown > target && grown > vstr->alloc) {
            target = grown;
        }
        resize(vstr, target);
    }
    vstr_add_strn(vstr, str, len);
}

// Opens a one-byte gap at byte_pos (clamped to the end) and returns it.
static char *insert_gap(vstr_t *vstr, size_t byte_pos) {
    // Without the clamp, len - byte_pos below would wrap to a huge move size.
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    ensure_extra(vstr, 1);
    memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->len += 1;
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t byte) { *insert_gap(vstr, byte_pos) = static_cast<char>(byte); }

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    *insert_gap(vstr, char_pos) = static_cast<char>(chr & 0xff);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut > vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Compared by subtraction because byte_pos + bytes_to_cut could overflow.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    // Cutting 2 bytes at 1 from "abcdef" moves the 3 bytes "def" down to index 1, leaving "adef".
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    gk_print_t print = {vstr, print_to_vstr};
    va_list args;
    va_start(args, fmt);
    gk_vprintf(&print, fmt, args);
    va_end(args);
}
