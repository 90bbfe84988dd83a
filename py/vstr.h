// vstr_t: a growable byte buffer for building strings and printed output.
//
// `buf` holds `alloc` bytes of which the first `len` are in use; the content
// is not NUL-terminated until vstr_null_terminated_str asks for it. A heap
// buffer comes from the collected heap and grows by reallocation (it may
// move, so never keep a pointer into it across an append); the collector
// does not scan it for pointers, so a builder holds bytes, never objects. A
// fixed buffer (`fixed_buf`) is caller memory: it never moves, and an append
// that does not fit raises RuntimeError (no message) and leaves the content
// as it was. Growth keeps at least 16 bytes of slack: a buffer that must
// hold n bytes becomes ((n + 16) & ~7) + 8 bytes, except for vstr_extend and
// vstr_null_terminated_str, which grow by exactly what they need. Size
// arithmetic that would wrap around reports memory exhaustion instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"

struct gk_print_t;

struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

// A vstr over a stack buffer of `alloc` bytes.
#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr; \
    char vstr##_buf[(alloc)]; \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

// A heap buffer of `alloc` bytes (0 counts as 1).
void vstr_init(vstr_t *vstr, size_t alloc);
// A heap buffer of len + 1 bytes with `len` already in use (content undefined).
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// vstr_init, and `print` becomes a sink that appends to `vstr` (through
// vstr_add_strn_amortised).
void vstr_init_print(vstr_t *vstr, size_t alloc, gk_print_t *print);
// Frees a heap buffer; `buf` becomes null.
void vstr_clear(vstr_t *vstr);

// A builder that itself lives in the heap; vstr_free(null) does nothing.
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }

// Grows the capacity by exactly `size` bytes and returns the first of them
// (`len` is unchanged).
char *vstr_extend(vstr_t *vstr, size_t size);
// Appends `len` bytes for the caller to fill and returns the first of them.
char *vstr_add_len(vstr_t *vstr, size_t len);
// `buf` with a NUL after the content.
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, uint8_t byte);
// Appends the UTF-8 encoding of a code point (at most 0x10FFFF).
void vstr_add_char(vstr_t *vstr, uint32_t codepoint);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
// vstr_add_strn for builders that take many small appends (printed output,
// formatting): a heap buffer that must grow takes half its size again when
// that is more than the usual slack, so the appends cost a number of
// reallocations that grows with the log of the text's length.
void vstr_add_strn_amortised(vstr_t *vstr, const char *str, size_t len);

// Insert one byte at `byte_pos` (clamped to `len`); vstr_ins_char stores
// the low byte of `chr` only.
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t byte);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr);

// Drop the last `bytes_to_cut` bytes (all of them when there are fewer).
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
// Remove `bytes_to_cut` bytes at `byte_pos`: nothing when `byte_pos` is at or
// past the end, a truncation to `byte_pos` when the range reaches the end.
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);

// Formatted append (the gk_printf conversions).
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
