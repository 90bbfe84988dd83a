// The garbage-collected heap: interface of the collector.
//
// Mark-and-sweep, non-moving and conservative, over areas of 16-byte blocks.
// The first area is given to gc_init; further areas are taken from the port
// heap when an allocation fails even after a collection, or when the
// collection an allocation asked for leaves the heap too full to be worth
// collecting again soon, and handed back when two collections in a row find
// them empty. Every allocation arrives zero-filled. A word
// keeps an allocation alive only if it holds the allocation's exact start
// address: interior pointers keep nothing. See gc.cpp for the table layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"

#define BYTES_PER_BLOCK (GORSK_BYTES_PER_GC_BLOCK)
#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(uintptr_t))
static_assert(WORDS_PER_BLOCK == 4);

enum : uint8_t {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_DO_NOT_COLLECT = 2,
};

// gc_lock_depth: bit 0 is set while a collection runs, the lock count above it.
enum : uint16_t {
    GC_COLLECT_FLAG = 1,
    GC_LOCK_DEPTH_SHIFT = 1,
};

struct gc_info_t {
    size_t total;     // bytes in all pools
    size_t used;      // bytes in allocated blocks
    size_t free;      // bytes in free blocks
    size_t max_free;  // longest run of free blocks, in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block;      // largest allocation, in blocks
    size_t max_new_split;  // largest block the port heap could still provide
};

// Lays out the first area over [start, end).
void gc_init(void *start, void *end);
// End of a run: runs every finaliser, returns every added area, clears the
// first area's record (gc_alloc_possible is false afterwards).
void gc_deinit();

// Locking: any nonzero depth makes allocation fail; a lock count also
// prevents freeing.
void gc_lock();
void gc_unlock();
bool gc_is_locked();

// One collection (provided by the supervisor): gc_collect_start, the registers
// and machine stack, the supervisor's extra roots, gc_collect_end.
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();

// Blocks, or null. flags: GC_ALLOC_FLAG_*.
[[nodiscard]] void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
// Bytes of the allocation starting at ptr (0 if ptr is not one).
size_t gc_nbytes(const void *ptr);
// Resize in place when possible; with allow_move, otherwise move. Null on
// failure with the old block intact (or for a size of 0, after freeing).
[[nodiscard]] void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);

bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible();
void gc_info(gc_info_t *info);
// gc_info's `used` alone, sixteen blocks at a time (a peak-heap sampler calls
// it before every collection).
size_t gc_used_bytes();
// gc_info's `total` alone (the areas' pool bytes), without a walk of the blocks.
size_t gc_total_bytes();

// The largest block the port heap can provide now (provided by the supervisor).
size_t gc_get_max_new_split();

// Heap growth leaves GORSK_GC_RESERVE_BYTES of the port heap free, so that a
// program that fills the heap still leaves room for the prompt to compile
// its next line (say "del L"). While open, growth may take that room, in
// areas of GORSK_GC_RESERVE_AREA_BYTES (or just what one allocation needs):
// only what is allocated meanwhile lands there, and the areas go back to the
// port heap once a collection finds them empty. gc_init closes it.
void gc_use_reserve(bool open);

// Stress mode: collect before every `interval`-th allocation (0 turns it off).
// Host builds read GORSK_GC_STRESS from the environment in gc_init.
void gc_set_stress_interval(uint32_t interval);
