// Byte sources for the lexer and the compiled-module loader.
//
// A reader is three words: opaque state and two functions. `readbyte` returns
// the next byte as an unsigned value or GK_READER_EOF (all ones) at the end,
// and keeps returning GK_READER_EOF once it has; `close` releases the state.
// The memory reader walks [beg, end) and, on close, frees the buffer when it
// is a heap block handed over by the caller (`free_len` neither 0 nor
// GK_READER_IS_ROM). On the host a file reader reads a file of the host file
// system in small chunks, standing in until the drive's own reader exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"
#include "py/qstr.h"

// The host build reads source files from the host's file system until the
// drive's file reader takes over.
#ifndef GORSK_READER_HOST_FILE
#if defined(KORVANE_HOST)
#define GORSK_READER_HOST_FILE (1)
#else
#define GORSK_READER_HOST_FILE (0)
#endif
#endif

#define GK_READER_EOF ((gk_uint_t)(-1))
// free_len of a buffer in read-only memory (never freed).
#define GK_READER_IS_ROM ((size_t)(-1))

struct gk_reader_t {
    void *data;
    gk_uint_t (*readbyte)(void *data);
    void (*close)(void *data);
};

struct gk_reader_mem_t {
    size_t free_len; // 0: caller's buffer; GK_READER_IS_ROM: read-only; else heap, freed by close
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

// A reader over `len` bytes at `buf`; the state record comes from the heap.
void gk_reader_new_mem(gk_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

#if GORSK_READER_HOST_FILE
// A reader over a file of the host's file system; OSError if it cannot be
// opened.
void gk_reader_new_file(gk_reader_t *reader, qstr filename);
#endif
