// `array.array`, `bytearray` and `memoryview`: typed buffers over one record.
//
// gk_obj_array_t holds the element type code, a 24-bit count, the length in
// elements and the element storage. For `array` and `bytearray` the count is
// the number of spare element slots allocated after `len`, and `items` is
// their own storage (a byte buffer in the heap, or memory a by-reference
// bytearray was made over). For `memoryview` the count is the element
// offset of the view into `items`, which is the storage of the object it
// views, and bit 7 of the type code marks the view writable.
//
// `len` and `items` sit where a string's `len` and `data` do, so the string
// methods serve `bytearray` unchanged.
//
// Storage and views: a view holds the start of the storage it was made on
// (never an interior pointer, which would not keep the storage alive), and
// array storage is never freed or shrunk in place: growth first tries to
// extend the block where it is and otherwise moves the elements to a new
// block, leaving the old one to the collector. A memoryview taken before its
// array grew therefore always reads and writes valid memory, the block it
// was made on, which no longer follows the array once the array has moved.
// For the same reason a buffer handed out by any object must point at the
// start of a heap block or outside the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/binary.h"
#include "py/obj.h"

struct gk_obj_array_t {
    gk_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len;
    void *items;
};

// Bit 7 of a memoryview's type code: the view may be written.
constexpr size_t GK_OBJ_ARRAY_TYPECODE_FLAG_RW = 0x80;
// The largest spare count or view offset the 24-bit field holds.
constexpr size_t GK_OBJ_ARRAY_FREE_MAX = 0xffffff;

extern const gk_obj_type_t gk_type_array;
extern const gk_obj_type_t gk_type_bytearray;
extern const gk_obj_type_t gk_type_memoryview;

// A bytearray holding a copy of the n bytes at `data` (zeros when null).
gk_obj_t gk_obj_new_bytearray(size_t n, const void *data);
// A bytearray over n existing bytes, used in place. If it grows, its
// contents move to storage of its own; the bytes it was made over are never
// reallocated or freed.
gk_obj_t gk_obj_new_bytearray_by_ref(size_t n, void *items);
// A view of n elements of `typecode` at `items` (bit 7 of the code: writable).
gk_obj_t gk_obj_new_memoryview(uint8_t typecode, size_t n, void *items);

// array.append(x) and array.extend(iterable), shared by the method tables.
gk_obj_t gk_obj_array_append(gk_obj_t self, gk_obj_t arg);
gk_obj_t gk_obj_array_extend(gk_obj_t self, gk_obj_t arg);
GK_DECLARE_CONST_FUN_OBJ_2(gk_obj_array_append_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_obj_array_extend_obj);
