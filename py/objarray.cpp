// `array.array`, `bytearray` and `memoryview` (see objarray.h for the record
// and the rule that keeps views safe when their array grows).
//
// All three share the slots here; what differs is read from the record: a
// memoryview adds its offset, refuses stores unless writable and never
// resizes; arrays and bytearrays grow through reserve, the one place
// that changes where the elements live. Every size computed from Python
// values is checked (m_mul_size, gk_seq_multiply_len) before it sizes an
// allocation, and every index is checked against the current length after
// the value to store has been converted, since a conversion may run user
// code that resizes the array.
#include "py/objarray.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "supervisor/shared/translate/translate.h"

namespace {

using array_t = gk_obj_array_t;

// What a buffer of no bytes points at, so no consumer is handed null.
alignas(8) uint8_t empty_storage[8];

array_t *as_array(gk_obj_t o) { return gk_obj_cast<array_t>(o); }

bool is_memoryview(const array_t *a) { return a->base.type == &gk_type_memoryview; }

char code_of(const array_t *a) {
    return char(a->typecode & ~GK_OBJ_ARRAY_TYPECODE_FLAG_RW);
}

size_t item_size(char code) { return gk_binary_get_size('@', code, nullptr); }

size_t view_offset(const array_t *a) { return is_memoryview(a) ? a->free : 0; }

// The first element (of the view, for a memoryview).
uint8_t *data_of(const array_t *a) {
    if (a->items == nullptr) {
        return empty_storage;
    }
    return static_cast<uint8_t *>(a->items) + view_offset(a) * item_size(code_of(a));
}

size_t clamp_free(size_t spare) { return spare < GK_OBJ_ARRAY_FREE_MAX ? spare : GK_OBJ_ARRAY_FREE_MAX; }

[[noreturn]] void raise_bad_typecode() { gk_raise_ValueError(GK_ERROR_TEXT("bad typecode")); }
[[noreturn]] void raise_not_multiple() {
    gk_raise_ValueError(GK_ERROR_TEXT("bytes length not a multiple of item size"));
}
[[noreturn]] void raise_incompatible() { gk_raise_ValueError(GK_ERROR_TEXT("lhs and rhs should be compatible")); }
[[noreturn]] void raise_offset_too_large() {
    gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("memoryview offset too large"));
}

// A type code argument: a one-character str naming an element type.
char typecode_arg(gk_obj_t arg) {
    size_t len;
    const char *text = gk_obj_str_get_data(arg, &len);
    if (len != 1 || text[0] == 'x' || text[0] == GK_BINARY_BYTEARRAY_TYPECODE) {
        raise_bad_typecode();
    }
    gk_binary_get_size('@', text[0], nullptr);
    return text[0];
}

// Bytes of the elements stored (the allocation may be larger).
size_t capacity_bytes(const array_t *a) {
    if (a->items != nullptr && gc_nbytes(a->items) != 0) {
        return gc_nbytes(a->items);
    }
    return (a->len + a->free) * item_size(code_of(a));
}

// Gives room for at least `extra` elements after the current len, keeping
// the first len. The block is extended in place when it can be, else the
// elements move to a new block and the old one is left to the collector
// (views may still use it); a block is never freed or shrunk here.
// Allocating may run finalisers, which may change this very array: then the
// work starts again from its new state, so on return the array has the
// room. Callers re-read len and items afterwards.
void reserve(array_t *a, size_t extra) {
    size_t size = item_size(code_of(a));
    for (;;) {
        size_t len = a->len;
        void *old = a->items;
        size_t capacity;
        if (__builtin_add_overflow(len, extra, &capacity)) {
            m_malloc_fail(SIZE_MAX);
        }
        size_t bytes = m_mul_size(capacity, size);
        size_t have = old != nullptr ? gc_nbytes(old) : 0;
        void *room = nullptr;
        if (have >= bytes) {
            room = old;
        } else if (have != 0) {
            room = gc_realloc(old, bytes, false); // in place only: never collects
        }
        if (room == nullptr) {
            room = m_malloc_without_collect(bytes);
            if (a->items != old || a->len != len) {
                continue;
            }
            if (len != 0) {
                memcpy(room, old, len * size);
            }
        }
        a->items = room;
        a->free = clamp_free(capacity - len);
        return;
    }
}

array_t *array_new(const gk_obj_type_t *type, char code, size_t n) {
    size_t bytes = m_mul_size(n, item_size(code));
    // No elements: the shared empty storage, so the string methods that
    // serve bytearray never see a null data pointer (which they would take
    // for "not found").
    void *items = bytes != 0 ? m_malloc_without_collect(bytes) : empty_storage;
    array_t *a = gk_obj_malloc(array_t, type);
    a->typecode = uint8_t(code);
    a->free = 0;
    a->len = n;
    a->items = items;
    return a;
}

array_t *array_new_copy(const gk_obj_type_t *type, char code, const void *data, size_t n) {
    array_t *a = array_new(type, code, n);
    if (n != 0) {
        memcpy(a->items, data, n * item_size(code));
    }
    return a;
}

// A record over existing storage: a view (`free` is its offset) or a
// bytearray made by reference (`free` is its spare count).
array_t *record_over(const gk_obj_type_t *type, size_t typecode, size_t free, size_t len, void *items) {
    array_t *a = gk_obj_malloc(array_t, type);
    a->typecode = typecode;
    a->free = free;
    a->len = len;
    a->items = items;
    return a;
}

bool is_array_type(const gk_obj_type_t *type) {
    return type == &gk_type_array || type == &gk_type_bytearray || type == &gk_type_memoryview;
}

bool is_int_value(gk_obj_t o) {
    return gk_obj_is_small_int(o) || gk_obj_is_exact_type(o, &gk_type_int) || gk_obj_is_bool(o);
}

// A readable buffer of `code`-sized elements that is not text.
bool element_buffer(gk_obj_t o, char code, gk_buffer_info_t *info) {
    if (gk_obj_is_str(o) || !gk_get_buffer(o, info, GK_BUFFER_READ)) {
        return false;
    }
    if (info->len % item_size(code) != 0) {
        raise_not_multiple();
    }
    return true;
}

// Appends the items of an iterable one by one.
void append_items(gk_obj_t self, gk_obj_t iterable) {
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(iterable, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        gk_obj_array_append(self, item);
    }
}

// The elements of `init`: the bytes of a bytes or bytearray (any readable
// buffer for a bytearray), else the items of an iterable.
gk_obj_t array_from_initializer(const gk_obj_type_t *type, char code, gk_obj_t init) {
    gk_buffer_info_t info;
    bool bytes_source = code == GK_BINARY_BYTEARRAY_TYPECODE
                            ? gk_get_buffer(init, &info, GK_BUFFER_READ)
                            : (gk_obj_is_exact_type(init, &gk_type_bytes) ||
                               gk_obj_is_exact_type(init, &gk_type_bytearray)) &&
                                  gk_get_buffer(init, &info, GK_BUFFER_READ);
    if (bytes_source) {
        size_t size = item_size(code);
        if (info.len % size != 0) {
            raise_not_multiple();
        }
        return GK_OBJ_FROM_PTR(array_new_copy(type, code, info.buf, info.len / size));
    }
    gk_obj_t hint = gk_obj_len_maybe(init);
    size_t n = hint != GK_OBJ_NULL && gk_obj_is_small_int(hint) && GK_OBJ_SMALL_INT_VALUE(hint) > 0
                   ? size_t(GK_OBJ_SMALL_INT_VALUE(hint))
                   : 0;
    array_t *a = array_new(type, code, n);
    gk_obj_t self = GK_OBJ_FROM_PTR(a);
    // Filled by index while the hint lasts; an iterable that gives more
    // than it said is appended to, one that gives fewer leaves spare slots.
    a->len = 0;
    a->free = clamp_free(n);
    append_items(self, init);
    return self;
}

// ---------------------------------------------------------------------------
// Construction.

void check_no_keywords(size_t n_kw) {
    if (n_kw != 0) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
    }
}

gk_obj_t array_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 2, false));
    char code = typecode_arg(args[0]);
    if (n_args == 1) {
        return GK_OBJ_FROM_PTR(array_new(type, code, 0));
    }
    return array_from_initializer(type, code, args[1]);
}

gk_obj_t bytearray_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    check_no_keywords(n_kw);
    gk_arg_check_num_sig(n_args, 0, GK_OBJ_FUN_MAKE_SIG(0, 3, false));
    constexpr char code = GK_BINARY_BYTEARRAY_TYPECODE;
    if (n_args == 0) {
        return GK_OBJ_FROM_PTR(array_new(type, code, 0));
    }
    gk_obj_t source = args[0];
    if (is_int_value(source)) {
        if (n_args > 1) {
            gk_raise_TypeError(GK_ERROR_TEXT("wrong number of arguments"));
        }
        gk_int_t n = gk_obj_get_int(source);
        if (n < 0) {
            gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
        }
        return GK_OBJ_FROM_PTR(array_new(type, code, size_t(n)));
    }
    if (gk_obj_is_str(source) && n_args == 1) {
        gk_raise_TypeError(GK_ERROR_TEXT("string argument without an encoding"));
    }
    return array_from_initializer(type, code, source);
}

gk_obj_t memoryview_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    gk_obj_t source = args[0];
    // An array-family record (or the native part of a subclass instance) is
    // viewed through its storage start and offset, so the view keeps that
    // storage alive.
    for (const gk_obj_type_t *native : {&gk_type_memoryview, &gk_type_bytearray, &gk_type_array}) {
        gk_obj_t base = gk_obj_cast_to_native_base(source, native);
        if (base == GK_OBJ_NULL) {
            continue;
        }
        const array_t *a = as_array(base);
        size_t code = native == &gk_type_memoryview ? a->typecode : (a->typecode | GK_OBJ_ARRAY_TYPECODE_FLAG_RW);
        return GK_OBJ_FROM_PTR(record_over(type, code, view_offset(a), a->len, a->items));
    }
    gk_buffer_info_t info;
    gk_get_buffer_raise(source, &info, GK_BUFFER_READ);
    gk_buffer_info_t writable;
    bool rw = gk_get_buffer(source, &writable, GK_BUFFER_WRITE);
    char code = char(info.typecode);
    size_t flags = rw ? GK_OBJ_ARRAY_TYPECODE_FLAG_RW : 0;
    return GK_OBJ_FROM_PTR(record_over(type, uint8_t(code) | flags, 0, info.len / item_size(code), info.buf));
}

// ---------------------------------------------------------------------------
// Printing, truth and length.

void array_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    const array_t *a = as_array(self_in);
    char code = code_of(a);
    if (code == GK_BINARY_BYTEARRAY_TYPECODE) {
        gk_print_str(print, "bytearray(b");
        gk_str_print_quoted(print, data_of(a), a->len, true);
        gk_print_str(print, ")");
        return;
    }
    gk_printf(print, "array('%c'", code);
    // Re-read the array at each item: printing an item never changes it,
    // but the length is taken live all the same.
    for (size_t i = 0; i < a->len; ++i) {
        gk_print_str(print, i == 0 ? ", [" : ", ");
        gk_obj_print_helper(print, gk_binary_get_val_array(code, data_of(a), i), PRINT_REPR);
    }
    gk_print_str(print, a->len != 0 ? "])" : ")");
}

gk_obj_t array_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    const array_t *a = as_array(self_in);
    switch (op) {
        case GK_UNARY_OP_BOOL: return gk_obj_new_bool(a->len != 0);
        case GK_UNARY_OP_LEN: return GK_OBJ_NEW_SMALL_INT(a->len);
        default: return GK_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Operators.

bool is_byte_code(char c) { return c == GK_BINARY_BYTEARRAY_TYPECODE || c == 'b' || c == 'B'; }
bool is_float_code(char c) { return c == 'f' || c == 'd' || c == 'e'; }

// Element-wise ordering of unsigned elements of `size` bytes (native order):
// for one byte this is the bytewise comparison.
bool compare_unsigned(gk_binary_op_t op, const uint8_t *a, size_t alen, const uint8_t *b, size_t blen, size_t size) {
    if (size == 1) {
        return gk_seq_cmp_bytes(op, a, alen, b, blen);
    }
    size_t n = (alen < blen ? alen : blen) / size;
    int c = 0;
    for (size_t i = 0; i < n && c == 0; ++i) {
        unsigned long long x = (unsigned long long)gk_binary_get_int(size, false, false, a + i * size);
        unsigned long long y = (unsigned long long)gk_binary_get_int(size, false, false, b + i * size);
        c = x < y ? -1 : x > y;
    }
    if (c == 0) {
        c = alen < blen ? -1 : alen > blen;
    }
    switch (op) {
        case GK_BINARY_OP_LESS: return c < 0;
        case GK_BINARY_OP_LESS_EQUAL: return c <= 0;
        case GK_BINARY_OP_MORE: return c > 0;
        default: return c >= 0;
    }
}

gk_obj_t array_compare(gk_binary_op_t op, const array_t *a, gk_obj_t rhs) {
    gk_buffer_info_t info;
    if (gk_obj_is_str(rhs) || !gk_get_buffer(rhs, &info, GK_BUFFER_READ)) {
        return GK_OBJ_NULL;
    }
    char lc = code_of(a);
    char rc = char(info.typecode);
    bool compatible = lc == rc || (is_byte_code(lc) && is_byte_code(rc));
    if (!compatible || is_float_code(lc)) {
        gk_raise_type_arg(&gk_type_NotImplementedError, GK_OBJ_NULL);
    }
    const uint8_t *ld = data_of(a);
    size_t llen = a->len * item_size(lc);
    const uint8_t *rd = static_cast<const uint8_t *>(info.buf);
    if (op == GK_BINARY_OP_EQUAL) {
        return gk_obj_new_bool(llen == info.len && memcmp(ld, rd, llen) == 0);
    }
    if (!gk_binary_is_unsigned_code(lc) || !gk_binary_is_unsigned_code(rc)) {
        gk_raise_type_arg(&gk_type_NotImplementedError, GK_OBJ_NULL);
    }
    return gk_obj_new_bool(compare_unsigned(op, ld, llen, rd, info.len, item_size(lc)));
}

gk_obj_t array_repeat(array_t *a, gk_obj_t count, bool in_place) {
    if (!is_int_value(count)) {
        return GK_OBJ_NULL;
    }
    gk_int_t n = gk_obj_get_int(count);
    char code = code_of(a);
    size_t size = item_size(code);
    size_t times = n > 0 ? size_t(n) : 0;
    array_t *dest = a;
    if (!in_place) {
        dest = array_new_copy(a->base.type, code, data_of(a), times != 0 ? a->len : 0);
    }
    // The total must fit before anything is sized; growing may run code
    // that changes the array, so the room is checked again after it.
    size_t len;
    for (;;) {
        len = dest->len;
        size_t total_len = gk_seq_multiply_len(len * size, times) / size;
        if (total_len <= len + dest->free) {
            break;
        }
        reserve(dest, total_len - len);
    }
    size_t block = len * size;
    uint8_t *data = data_of(dest);
    for (size_t i = 1; i < times; ++i) {
        memcpy(data + i * block, data, block);
    }
    size_t capacity = len + dest->free;
    dest->len = len * times;
    dest->free = clamp_free(capacity - dest->len);
    return GK_OBJ_FROM_PTR(dest);
}

gk_obj_t array_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    array_t *a = as_array(lhs);
    bool view = is_memoryview(a);
    switch (op) {
        case GK_BINARY_OP_ADD: {
            gk_buffer_info_t info;
            if (view || !element_buffer(rhs, code_of(a), &info)) {
                return GK_OBJ_NULL;
            }
            char code = code_of(a);
            size_t size = item_size(code);
            size_t left = a->len * size;  // as it was before allocating
            array_t *sum = array_new(a->base.type, code, a->len + info.len / size);
            uint8_t *out = data_of(sum);
            if (left != 0) {
                memcpy(out, data_of(a), left);
            }
            if (info.len != 0) {
                memcpy(out + left, info.buf, info.len);
            }
            return GK_OBJ_FROM_PTR(sum);
        }
        case GK_BINARY_OP_INPLACE_ADD:
            if (view) {
                return GK_OBJ_NULL;
            }
            gk_obj_array_extend(lhs, rhs);
            return lhs;
        case GK_BINARY_OP_MULTIPLY:
        case GK_BINARY_OP_REVERSE_MULTIPLY:
        case GK_BINARY_OP_INPLACE_MULTIPLY:
            if (view) {
                return GK_OBJ_NULL;
            }
            return array_repeat(a, rhs, op == GK_BINARY_OP_INPLACE_MULTIPLY);
        case GK_BINARY_OP_CONTAINS: {
            if (a->base.type != &gk_type_bytearray) {
                return GK_OBJ_NULL;
            }
            if (is_int_value(rhs) || gk_obj_is_float(rhs)) {
                gk_raise_type_arg(&gk_type_NotImplementedError, GK_OBJ_NULL);
            }
            gk_buffer_info_t info;
            if (!gk_get_buffer(rhs, &info, GK_BUFFER_READ)) {
                return gk_const_false;
            }
            const uint8_t *needle = static_cast<const uint8_t *>(info.buf);
            return gk_obj_new_bool(find_subbytes(data_of(a), a->len, needle, info.len, 1) != nullptr);
        }
        case GK_BINARY_OP_EQUAL:
        case GK_BINARY_OP_LESS:
        case GK_BINARY_OP_LESS_EQUAL:
        case GK_BINARY_OP_MORE:
        case GK_BINARY_OP_MORE_EQUAL:
            return array_compare(op, a, rhs);
        default:
            return GK_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscripts.

// True if [p, p + n) lies in a's storage.
bool in_storage(const array_t *a, const void *p, size_t n) {
    const uint8_t *start = static_cast<const uint8_t *>(a->items);
    const uint8_t *q = static_cast<const uint8_t *>(p);
    return start != nullptr && n != 0 && q + n > start && q < start + capacity_bytes(a);
}

// a[start:stop] = source (an empty source deletes), for arrays and views.
void slice_store(array_t *a, size_t start, size_t stop, gk_obj_t source) {
    char code = code_of(a);
    size_t size = item_size(code);
    const uint8_t *src = nullptr;
    size_t src_bytes = 0;
    if (source != GK_OBJ_NULL) {
        gk_buffer_info_t info;
        if (is_array_type(gk_obj_get_type(source))) {
            const array_t *s = as_array(source);
            if (item_size(code_of(s)) != size) {
                raise_incompatible();
            }
            src = data_of(s);
            src_bytes = s->len * size;
        } else if (gk_obj_is_exact_type(source, &gk_type_bytes) && gk_get_buffer(source, &info, GK_BUFFER_READ)) {
            if (size != 1) {
                raise_incompatible();
            }
            src = static_cast<const uint8_t *>(info.buf);
            src_bytes = info.len;
        } else {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("array/bytes required on right side"));
        }
    }
    size_t n_src = src_bytes / size;
    size_t n_old = stop - start;
    if (is_memoryview(a)) {
        if (n_src != n_old) {
            raise_incompatible();
        }
        if (src_bytes != 0) {
            memmove(data_of(a) + start * size, src, src_bytes);
        }
        return;
    }
    // A source in the array's own storage is copied out first: the moves
    // below would overwrite it.
    if (in_storage(a, src, src_bytes)) {
        uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(src_bytes));
        memcpy(copy, src, src_bytes);
        src = copy;
    }
    // Allocating (above, or to grow) may run code that changes the array:
    // the bounds are taken from it as it is once it has the room.
    size_t old_len;
    size_t new_len;
    for (;;) {
        old_len = a->len;
        stop = stop < old_len ? stop : old_len;
        start = start < stop ? start : stop;
        n_old = stop - start;
        new_len = old_len - n_old + n_src;
        if (new_len <= old_len + a->free) {
            break;
        }
        reserve(a, new_len - old_len);
    }
    size_t capacity = old_len + a->free;
    uint8_t *data = data_of(a);
    if (n_src != n_old && stop < old_len) {
        memmove(data + (start + n_src) * size, data + stop * size, (old_len - stop) * size);
    }
    if (src_bytes != 0) {
        memcpy(data + start * size, src, src_bytes);
    }
    a->len = new_len;
    a->free = clamp_free(capacity - new_len);
}

gk_obj_t array_subscr(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    array_t *a = as_array(self_in);
    const gk_obj_type_t *type = a->base.type;
    bool view = is_memoryview(a);
    if (value != GK_OBJ_SENTINEL && view && !(a->typecode & GK_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return GK_OBJ_NULL; // a read-only view: stores and deletions are unsupported
    }
    if (value == GK_OBJ_NULL && view) {
        return GK_OBJ_NULL;
    }
    char code = code_of(a);
    if (gk_obj_is_type(index, &gk_type_slice)) {
        gk_bound_slice_t bound;
        if (!gk_seq_get_fast_slice_indexes(a->len, index, &bound)) {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = size_t(bound.start);
        size_t stop = size_t(bound.stop);
        if (value == GK_OBJ_SENTINEL) {
            if (view) {
                size_t offset = a->free + start;
                if (offset > GK_OBJ_ARRAY_FREE_MAX) {
                    raise_offset_too_large();
                }
                return GK_OBJ_FROM_PTR(record_over(type, a->typecode, offset, stop - start, a->items));
            }
            return GK_OBJ_FROM_PTR(array_new_copy(type, code, data_of(a) + start * item_size(code), stop - start));
        }
        slice_store(a, start, stop, value);
        return gk_const_none;
    }
    index = gk_obj_index_value(type, index);
    size_t i = gk_get_index(type, a->len, index, false);
    if (value == GK_OBJ_SENTINEL) {
        return gk_binary_get_val_array(code, data_of(a), i);
    }
    if (value == GK_OBJ_NULL) {
        slice_store(a, i, i + 1, GK_OBJ_NULL);
        return gk_const_none;
    }
    uint64_t bits = gk_binary_pack(code, value);
    // The conversion may have run code that shrank the array.
    i = gk_get_index(type, a->len, index, false);
    gk_binary_set_bits_array(code, data_of(a), i, bits);
    return gk_const_none;
}

// ---------------------------------------------------------------------------
// Iteration and the buffer.

struct array_it_t {
    gk_obj_base_t base;
    gk_obj_t array;
    size_t cur;
};
static_assert(sizeof(array_it_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t array_it_iternext(gk_obj_t self_in) {
    array_it_t *self = gk_obj_cast<array_it_t>(self_in);
    const array_t *a = as_array(self->array);
    if (self->cur >= a->len) {
        return GK_OBJ_STOP_ITERATION;
    }
    return gk_binary_get_val_array(code_of(a), data_of(a), self->cur++);
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_array_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, array_it_iternext);

gk_obj_t array_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    array_it_t *it = reinterpret_cast<array_it_t *>(iter_buf);
    it->base.type = &gk_type_array_it;
    it->array = self_in;
    it->cur = 0;
    return GK_OBJ_FROM_PTR(it);
}

int array_get_buffer(gk_obj_t self_in, gk_buffer_info_t *info, gk_uint_t flags) {
    const array_t *a = as_array(self_in);
    if ((flags & GK_BUFFER_WRITE) && is_memoryview(a) && !(a->typecode & GK_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    char code = code_of(a);
    info->buf = data_of(a);
    info->len = a->len * item_size(code);
    info->typecode = code;
    return 0;
}

// ---------------------------------------------------------------------------
// memoryview methods.

gk_obj_t memoryview_cast(gk_obj_t self_in, gk_obj_t typecode) {
    const array_t *a = as_array(self_in);
    char code = typecode_arg(typecode);
    size_t old_size = item_size(code_of(a));
    size_t new_size = item_size(code);
    size_t bytes = a->len * old_size;
    size_t byte_offset = a->free * old_size;
    if (bytes % new_size != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    if (byte_offset % new_size != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    if (byte_offset / new_size > GK_OBJ_ARRAY_FREE_MAX) {
        raise_offset_too_large();
    }
    size_t rw = a->typecode & GK_OBJ_ARRAY_TYPECODE_FLAG_RW;
    return GK_OBJ_FROM_PTR(
        record_over(&gk_type_memoryview, uint8_t(code) | rw, byte_offset / new_size, bytes / new_size, a->items));
}
GK_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

const gk_rom_map_elem_t memoryview_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_cast), GK_ROM_PTR(&memoryview_cast_obj)},
    {GK_ROM_QSTR(GK_QSTR_hex), GK_ROM_PTR(&gk_obj_bytes_hex_obj)},
};
GK_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_table);

} // namespace

// ---------------------------------------------------------------------------
// append and extend.

gk_obj_t gk_obj_array_append(gk_obj_t self_in, gk_obj_t arg) {
    array_t *a = as_array(self_in);
    char code = code_of(a);
    uint64_t bits = gk_binary_pack(code, arg);  // may run user code: convert first
    if (a->free == 0) {
        reserve(a, 8);
    }
    gk_binary_set_bits_array(code, data_of(a), a->len, bits);
    a->len++;
    a->free--;
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(gk_obj_array_append_obj, gk_obj_array_append);

gk_obj_t gk_obj_array_extend(gk_obj_t self_in, gk_obj_t arg) {
    array_t *a = as_array(self_in);
    char code = code_of(a);
    gk_buffer_info_t info;
    if (element_buffer(arg, code, &info)) {
        size_t size = item_size(code);
        size_t n = info.len / size;
        if (a->free < n) {
            reserve(a, n);
        }
        // The source may be this array's own storage (a.extend(a)), or a view
        // of it reaching into the spare slots: memmove copes with both.
        if (n != 0) {
            memmove(data_of(a) + a->len * size, info.buf, info.len);
        }
        size_t capacity = a->len + a->free;
        a->len += n;
        a->free = clamp_free(capacity - a->len);
        return gk_const_none;
    }
    append_items(self_in, arg);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(gk_obj_array_extend_obj, gk_obj_array_extend);

// ---------------------------------------------------------------------------
// Creation from C.

gk_obj_t gk_obj_new_bytearray(size_t n, const void *data) {
    array_t *a = array_new(&gk_type_bytearray, GK_BINARY_BYTEARRAY_TYPECODE, n);
    if (data != nullptr && n != 0) {
        memcpy(a->items, data, n);
    }
    return GK_OBJ_FROM_PTR(a);
}

gk_obj_t gk_obj_new_bytearray_by_ref(size_t n, void *items) {
    return GK_OBJ_FROM_PTR(record_over(&gk_type_bytearray, GK_BINARY_BYTEARRAY_TYPECODE, 0, n, items));
}

gk_obj_t gk_obj_new_memoryview(uint8_t typecode, size_t n, void *items) {
    return GK_OBJ_FROM_PTR(record_over(&gk_type_memoryview, typecode, 0, n, items));
}

// ---------------------------------------------------------------------------
// The types.

static_assert(offsetof(gk_obj_array_t, len) == offsetof(gk_obj_str_t, len));
static_assert(offsetof(gk_obj_array_t, items) == offsetof(gk_obj_str_t, data));
static_assert(sizeof(gk_obj_array_t) == 4 * sizeof(void *), "an array header is one heap block");

constexpr uint16_t array_flags = GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE;

GK_DEFINE_CONST_OBJ_TYPE(gk_type_array, GK_QSTR_array, array_flags,
    make_new, array_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, &gk_obj_array_locals_dict);

GK_DEFINE_CONST_OBJ_TYPE(gk_type_bytearray, GK_QSTR_bytearray, array_flags,
    make_new, bytearray_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, &gk_obj_bytearray_locals_dict);

GK_DEFINE_CONST_OBJ_TYPE(gk_type_memoryview, GK_QSTR_memoryview, array_flags,
    make_new, memoryview_make_new,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, &memoryview_locals_dict);
