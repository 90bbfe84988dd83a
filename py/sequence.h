// Helpers shared by the sequence types: slice bounds, repetition, ordering
// comparison and search.
//
// The object-array helpers come in two forms. The plain form takes an item
// array and its length, for immutable sequences (tuples). The view form takes
// the addresses of a container's item-pointer and length fields and re-reads
// both after every comparison, because a comparison may run user code
// (__eq__, __lt__) that resizes or replaces the array of a mutable sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objslice.h"

// A live view of a mutable sequence's items.
struct gk_seq_view_t {
    gk_obj_t *const *items;
    const size_t *len;
};

// Normalises `slice` for `len`; for a negative step stop becomes exclusive.
// Afterwards start <= stop for a positive step and start >= stop - 1 for a
// negative one. Returns true iff the step is 1.
bool gk_seq_get_fast_slice_indexes(size_t len, gk_obj_t slice, gk_bound_slice_t *indexes);
// A new list of the items the normalised slice selects.
gk_obj_t gk_seq_extract_slice(const gk_obj_t *items, const gk_bound_slice_t *indexes);

// item_size * times, raising OverflowError "small int overflow" if it does
// not fit.
size_t gk_seq_multiply_len(size_t item_size, size_t times);
// Copies the block of len items `times` times into dest.
void gk_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// Ordering comparison (op is one of the six comparisons except NOT_EQUAL).
bool gk_seq_cmp_bytes(gk_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool gk_seq_cmp_objs(gk_binary_op_t op, const gk_obj_t *items1, size_t len1, const gk_obj_t *items2, size_t len2);
bool gk_seq_cmp_views(gk_binary_op_t op, gk_seq_view_t seq1, gk_seq_view_t seq2);

// index(value[, start[, end]]): args[0] is the sequence, args[1] the value.
// Raises ValueError "object not in sequence".
gk_obj_t gk_seq_index_obj(const gk_obj_t *items, size_t len, size_t n_args, const gk_obj_t *args);
gk_obj_t gk_seq_index_view(gk_seq_view_t seq, size_t n_args, const gk_obj_t *args);
gk_obj_t gk_seq_count_obj(const gk_obj_t *items, size_t len, gk_obj_t value);
gk_obj_t gk_seq_count_view(gk_seq_view_t seq, gk_obj_t value);
