// Machine values by type code: sizes, alignment, packing and unpacking.
//
// A type code is one character naming a machine value (the table below);
// `array`, `bytearray`, `memoryview` and `struct` all read and write memory
// through these functions, so a value converts the same way everywhere.
//
//   size 1   'b' signed, 'B' unsigned, 'x' pad byte (struct only), code 1
//            (GK_BINARY_BYTEARRAY_TYPECODE, unsigned: the storage of bytearray)
//   size 2   'h' signed, 'H' unsigned, 'e' half-precision float
//   size 4   'i' 'l' signed, 'I' 'L' unsigned, 'f' float
//   size 8   'q' signed, 'Q' unsigned, 'd' double (converted from and to the
//            single-precision float of this interpreter)
//
// Lower-case integer codes are signed, upper-case unsigned. Any other code
// raises ValueError "bad typecode".
//
// Layouts (the `struct_type` of the record functions): '@' native, which is
// little-endian with every value aligned to its size (relative to the start
// of the record); '<' little-endian and '>' or '!' big-endian, both without
// alignment. Array storage is always native.
//
// Storing a value is two steps: gk_binary_pack converts the object to the
// value's bits, checking the range (which may run user code such as
// __index__, and may raise), and gk_binary_set_int writes those bits. A
// caller holding a pointer into storage that user code could move converts
// first and takes the pointer afterwards; the set_val functions do both for
// callers whose storage cannot move.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr char GK_BINARY_BYTEARRAY_TYPECODE = 1;

// Bytes of a value of `val_type` in layout `struct_type`; *palign (when
// given) receives its alignment (the size in native layout, else 1). Raises
// ValueError "bad typecode" for an unknown layout or code.
size_t gk_binary_get_size(char struct_type, char val_type, size_t *palign);
// True when `val_type` is an integer code (including code 1 and 'x').
bool gk_binary_is_int_code(char val_type);
// True when `val_type` is an unsigned integer code (upper case, code 1).
bool gk_binary_is_unsigned_code(char val_type);

// The bits of `value` as a `val_type` value, in the low gk_binary_get_size
// bytes of the result. Integer codes take an integer (range error:
// OverflowError "value must fit in %d byte(s)"), float codes anything that
// converts to float. Raises for 'x'.
uint64_t gk_binary_pack(char val_type, gk_obj_t value);
// The object for the bits of a `val_type` value (as gk_binary_pack makes
// them): signed or unsigned integers (small when they fit), or floats.
gk_obj_t gk_binary_unpack(char val_type, uint64_t bits);

// Item `index` of native storage of `typecode` elements.
gk_obj_t gk_binary_get_val_array(char typecode, const void *items, size_t index);
void gk_binary_set_val_array(char typecode, void *items, size_t index, gk_obj_t value);
// The same for bits already packed by gk_binary_pack (never raises).
void gk_binary_set_bits_array(char typecode, void *items, size_t index, uint64_t bits);

// Records: *ptr is the cursor, first aligned (native layout, relative to
// p_base) and then advanced past the value read or written.
gk_obj_t gk_binary_get_val(char struct_type, char val_type, const uint8_t *p_base, const uint8_t **ptr);
void gk_binary_set_val(char struct_type, char val_type, gk_obj_t value, uint8_t *p_base, uint8_t **ptr);

// An integer of `size` bytes (1 to 8) at `src`, sign-extended when is_signed.
long long gk_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the low `size` bytes (1 to 8) of `value` to `dest` in that order.
void gk_binary_set_int(size_t size, bool big_endian, uint8_t *dest, uint64_t value);

// IEEE 754 binary16 conversions. Encoding rounds by the first dropped bit,
// gives subnormals below 2^-14, zero below 2^-25 and infinity from 65520 up.
uint16_t gk_binary_float_to_half(gk_float_t value);
gk_float_t gk_binary_half_to_float(uint16_t half);
