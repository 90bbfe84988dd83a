// Two-level segregated fit allocator over one caller-supplied pool.
//
// Free blocks are kept in 16 lists per power of two ("second level" under the
// "first level" log2 class); a first-level bitmap and one second-level bitmap
// per class find a non-empty list in constant time. Allocation rounds the
// request up to the start of the next list boundary, so any block in the list
// it picks is large enough ("good fit"); freeing merges with both physical
// neighbours at once, so no two free blocks are ever adjacent.
//
// The control record lives inside the pool but starts two words in: the first
// two words of the pool are never written, so the caller may keep data there
// that must survive the pool's creation. All sizes are multiples of 8 and every
// pointer returned is 8-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

struct tlsf_control;
using tlsf_t = tlsf_control *;

// Bytes of the pool start that the allocator never touches.
constexpr size_t TLSF_POOL_RESERVED = 2 * sizeof(uint32_t);

// Builds the allocator over [memory, memory + bytes). Returns null when the
// pool cannot hold the control record and one minimal block. Pools larger than
// tlsf_max_pool_size() only use their first tlsf_max_pool_size() bytes.
[[nodiscard]] tlsf_t tlsf_create_with_pool(void *memory, size_t bytes);
size_t tlsf_max_pool_size();

// Null when no free block is large enough (or size is 0).
[[nodiscard]] void *tlsf_malloc(tlsf_t tlsf, size_t size);
// A null pointer is ignored.
void tlsf_free(tlsf_t tlsf, void *ptr);
// Usable bytes of an allocated block (at least the size asked for).
size_t tlsf_block_size(const void *ptr);

// The largest request that tlsf_malloc is guaranteed to satisfy right now
// (0 when none can be).
size_t tlsf_largest_free_request(tlsf_t tlsf);

// Physical walk over every block of the pool, in address order.
using tlsf_walker = void (*)(void *ptr, size_t size, bool used, void *context);
void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void *context);

// Checks every structural invariant (block chain, flags, no adjacent free
// blocks, list membership, bitmaps). Returns the number of violations found.
int tlsf_check(tlsf_t tlsf);
