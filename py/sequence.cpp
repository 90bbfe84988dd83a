// Sequence helpers (see sequence.h).
#include "py/sequence.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

// Bounds, copies, orders and searches the item arrays behind the sequence types. Slicing takes two
// steps: the slice is first normalised against the length, and the extraction loops then rely on
// those adjusted bounds. Comparison, index and count over objects each have one loop that works on
// a view, and the plain-array forms wrap their arguments in a view and call it. The byte and
// object comparisons both turn LESS into MORE by swapping operands, so only EQUAL, MORE and
// MORE_EQUAL reach their loops.
bool gk_seq_get_fast_slice_indexes(size_t len, gk_obj_t slice, gk_bound_slice_t *indexes) {
    gk_obj_slice_indices(slice, (gk_int_t)len, indexes);
    if (indexes->step < 0) {
        // After the increment stop is the lowest index still selected. For five items reversed in
        // full, start 4 and stop -1 become 4 and 0, and extraction visits 4 down to 0.
        indexes->stop += 1;
        if (indexes->start < indexes->stop) {
            // An empty backward slice gets stop just above start, so the loop's i >= stop fails at
            // once.
            indexes->stop = indexes->start + 1;
        }
    } else if (indexes->start > indexes->stop) {
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

gk_obj_t gk_seq_extract_slice(const gk_obj_t *items, const gk_bound_slice_t *indexes) {
    gk_int_t start = indexes->start;
    gk_int_t stop = indexes->stop;
    gk_int_t step = indexes->step;
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    if (step > 0) {
        // 64-bit cursor: start + step may pass the largest machine word.
        for (int64_t i = start; i < stop; i += step) {
            gk_obj_list_append(list, items[i]);
        }
    } else {
        // stop is inclusive here, unlike in the forward loop. The signed cursor can go below zero,
        // which ends a walk that reaches index 0.
        for (int64_t i = start; i >= stop; i += step) {
            gk_obj_list_append(list, items[i]);
        }
    }
    return list;
}

size_t gk_seq_multiply_len(size_t item_size, size_t times) {
    size_t total;
    // The builtin reports whether the product wrapped; the raise does not return, so a wrapped
    // total never reaches the caller.
    if (__builtin_mul_overflow(item_size, times, &total)) {
        gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("small int overflow"));
    }
    return total;
}

// dest must have room for item_size * len * times bytes and must not overlap items, as memcpy
// requires. With times 0 nothing is written.
void gk_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t block = item_size * len;
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++) {
        memcpy(out, items, block);
        out += block;
    }
}

bool gk_seq_cmp_bytes(gk_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == GK_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // a < b is b > a, so swapping the operands leaves only the MORE forms to decide. For "ab" <
    // "abc" the swapped lengths are 3 and 2, the common bytes match, and 3 > 2 gives true.
    if (op == GK_BINARY_OP_LESS || op == GK_BINARY_OP_LESS_EQUAL) {
        const uint8_t *data = data1;
        data1 = data2;
        data2 = data;
        size_t len = len1;
        len1 = len2;
        len2 = len;
        op = op == GK_BINARY_OP_LESS ? GK_BINARY_OP_MORE : GK_BINARY_OP_MORE_EQUAL;
    }
    size_t common = len1 < len2 ? len1 : len2;
    int diff = memcmp(data1, data2, common);
    if (diff != 0) {
        return op != GK_BINARY_OP_EQUAL && diff > 0;
    }
    if (len1 != len2) {
        return op != GK_BINARY_OP_EQUAL && len1 > len2;
    }
    // Equal content satisfies EQUAL and MORE_EQUAL but not a strict MORE.
    return op != GK_BINARY_OP_MORE;
}

bool gk_seq_cmp_views(gk_binary_op_t op, gk_seq_view_t seq1, gk_seq_view_t seq2) {
    // Nested sequences compare recursively on the machine stack.
    gk_cstack_check();
    // Unequal lengths settle EQUAL before any item comparison can run user code.
    if (op == GK_BINARY_OP_EQUAL && *seq1.len != *seq2.len) {
        return false;
    }
    if (op == GK_BINARY_OP_LESS || op == GK_BINARY_OP_LESS_EQUAL) {
        gk_seq_view_t seq = seq1;
        seq1 = seq2;
        seq2 = seq;
        op = op == GK_BINARY_OP_LESS ? GK_BINARY_OP_MORE : GK_BINARY_OP_MORE_EQUAL;
    }
    // Lengths and items are re-read on every step: the comparisons may run
    // code that changes either sequence.
    for (size_t i = 0; i < *seq1.len && i < *seq2.len; i++) {
        gk_obj_t item1 = (*seq1.items)[i];
        gk_obj_t item2 = (*seq2.items)[i];
        if (!gk_obj_equal(item1, item2)) {
            if (op == GK_BINARY_OP_EQUAL) {
                return false;
            }
            // The first unequal pair decides the order, through the items' own operator, whose
            // result may be any object and so is tested for truth.
            return gk_obj_is_true(gk_binary_op(op, item1, item2));
        }
    }
    // Read after the loop, so a resize made by a comparison counts in the result.
    size_t len1 = *seq1.len;
    size_t len2 = *seq2.len;
    if (len1 != len2) {
        return op != GK_BINARY_OP_EQUAL && len1 > len2;
    }
    return op != GK_BINARY_OP_MORE;
}

bool gk_seq_cmp_objs(gk_binary_op_t op, const gk_obj_t *items1, size_t len1, const gk_obj_t *items2, size_t len2) {
    // The casts only fit the view's pointer type; the comparison does not write items. The view
    // points at these locals and parameters, which outlive the call.
    gk_obj_t *array1 = const_cast<gk_obj_t *>(items1);
    gk_obj_t *array2 = const_cast<gk_obj_t *>(items2);
    return gk_seq_cmp_views(op, {&array1, &len1}, {&array2, &len2});
}

gk_obj_t gk_seq_index_view(gk_seq_view_t seq, size_t n_args, const gk_obj_t *args) {
    const gk_obj_type_t *type = gk_obj_get_type(args[0]);
    gk_obj_t value = args[1];
    size_t start = 0;
    size_t stop = *seq.len;
    if (n_args >= 3) {
        start = gk_get_index(type, *seq.len, args[2], true);
        if (n_args >= 4) {
            stop = gk_get_index(type, *seq.len, args[3], true);
        }
    }
    // stop was computed from the length before the search, so the current length is tested too, in
    // case an equality call shrinks the sequence.
    for (size_t i = start; i < stop && i < *seq.len; i++) {
        if (gk_obj_equal((*seq.items)[i], value)) {
            return GK_OBJ_NEW_SMALL_INT(i);
        }
    }
    gk_raise_ValueError(GK_ERROR_TEXT("object not in sequence"));
}

gk_obj_t gk_seq_index_obj(const gk_obj_t *items, size_t len, size_t n_args, const gk_obj_t *args) {
    gk_obj_t *array = const_cast<gk_obj_t *>(items);
    return gk_seq_index_view({&array, &len}, n_args, args);
}

gk_obj_t gk_seq_count_view(gk_seq_view_t seq, gk_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < *seq.len; i++) {
        if (gk_obj_equal((*seq.items)[i], value)) {
            count++;
        }
    }
    return GK_OBJ_NEW_SMALL_INT(count);
}

gk_obj_t gk_seq_count_obj(const gk_obj_t *items, size_t len, gk_obj_t value) {
    gk_obj_t *array = const_cast<gk_obj_t *>(items);
    return gk_seq_count_view({&array, &len}, value);
}
