// The text type `str` and the byte-string type `bytes`.
//
// Both share one record, gk_obj_str_t: the type, the hash of the bytes (the
// interned-string hash in the low bits, 0 while not yet computed; the bits
// above it mark a `str` whose bytes lie in a block with spare room, see
// objstr.cpp), the length in bytes and a pointer to the bytes, which are
// followed by a NUL that `len` does not count (for a `str` with spare room
// the accessors below restore that NUL first). A `str` may also be an interned string (a qstr word) that needs no
// heap at all; every function here accepts both forms.
//
// Invariants:
//   - a `str` always holds valid UTF-8 (checked whenever bytes come from
//     outside), and its character count is the count of its non-continuation
//     bytes;
//   - a heap `str` is made only after the interned pools were searched for the
//     same text, so common texts stay interned; only single characters (from
//     indexing and iteration) and explicit requests intern new text;
//   - `data` is the start of its own heap block, or points into interned text
//     or read-only memory, never into the middle of another heap block: the
//     collector keeps a block alive only through a pointer to its start, and
//     `bytes(s)` and `str(b)` share the data of the object they convert.
//
// `bytearray` lays out its length and data pointer where a string's are, so
// the methods here serve it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/vstr.h"

struct gk_obj_str_t {
    gk_obj_base_t base;
    size_t hash;
    size_t len;
    const uint8_t *data;
};
static_assert(sizeof(gk_obj_str_t) == 4 * sizeof(void *), "a heap string header is one heap block");

extern const gk_obj_type_t gk_type_str;
extern const gk_obj_type_t gk_type_bytes;
// The one empty `bytes` object.
extern const gk_obj_str_t gk_const_empty_bytes_obj;

// Creation. Every function returns a `str` or `bytes` object word.
// Raises UnicodeError (no message) if the bytes are not valid UTF-8; returns
// the interned string when the text is interned, else a heap copy.
gk_obj_t gk_obj_new_str(const char *data, size_t len);
gk_obj_t gk_obj_new_str_from_cstr(const char *text);
// Always a heap copy (the empty bytes object for len 0).
gk_obj_t gk_obj_new_bytes(const uint8_t *data, size_t len);
gk_obj_t gk_obj_new_bytes_of_zeros(size_t len);
// `str` (validated), `bytes` or `bytearray` by `type`.
gk_obj_t gk_obj_new_str_of_type(const gk_obj_type_t *type, const uint8_t *data, size_t len);
// A heap copy with its hash computed; with null data the bytes are left zero
// for the caller to fill (the hash is then 0, computed on demand).
gk_obj_t gk_obj_new_str_copy(const gk_obj_type_t *type, const uint8_t *data, size_t len);
// Text known to be valid UTF-8: the interned string if there is one, else a
// heap copy.
gk_obj_t gk_obj_new_str_from_valid(const uint8_t *data, size_t len);
// Interns the text (adding it if needed) and returns the qstr word.
gk_obj_t gk_obj_new_str_via_qstr(const char *data, size_t len);
// Take over a builder's buffer (shrunk to len + 1 and NUL-terminated); the
// builder is left empty. For `str` the interned pools are searched first.
gk_obj_t gk_obj_new_str_from_vstr(vstr_t *vstr);      // validates UTF-8
gk_obj_t gk_obj_new_str_from_utf8_vstr(vstr_t *vstr); // caller guarantees UTF-8
gk_obj_t gk_obj_new_bytes_from_vstr(vstr_t *vstr);
gk_obj_t gk_obj_new_str_type_from_vstr(const gk_obj_type_t *type, vstr_t *vstr);

// A builder for results that are usually short. The text starts in `local`
// (the vstr is fixed over it) and moves to a heap buffer the first time an
// append through str_builder_add or the builder's print sink does not fit;
// from then on it is an ordinary heap vstr. The gk_obj_new_*_from_vstr
// functions take either form (a text still local is copied out), so a short
// result costs no builder allocation at all. Append only through these two.
struct str_builder_t {
    vstr_t vstr;
    char local[64];
};
void str_builder_add(str_builder_t *b, const char *str, size_t len);
void str_builder_sink(void *data, const char *str, size_t len); // data: the builder
// Empty; when `print` is given it becomes a sink appending to the builder.
inline void str_builder_init(str_builder_t *b, gk_print_t *print) {
    b->vstr.alloc = sizeof(b->local);
    b->vstr.len = 0;
    b->vstr.buf = b->local;
    b->vstr.fixed_buf = true;
    if (print != nullptr) {
        print->data = b;
        print->print_strn = str_builder_sink;
    }
}

// Access. Accept an interned string or any object whose type uses the string
// binary operation (`str`, `bytes`); anything else raises TypeError "can't
// convert '%q' object to %q implicitly".
const char *gk_obj_str_get_data(gk_obj_t self_in, size_t *len);
// The same for code that reads only the `len` bytes (the methods and
// formatting of strings): the byte after them may not be a NUL.
const char *gk_obj_str_get_data_len(gk_obj_t self_in, size_t *len);
// The NUL-terminated text.
const char *gk_obj_str_get_str(gk_obj_t self_in);
size_t gk_obj_str_get_len(gk_obj_t self_in);
// An interned string's number, interning a heap `str` when needed.
qstr gk_obj_str_get_qstr(gk_obj_t self_in);
// Interns the text of any `str` or `bytes`.
qstr gk_obj_str_intern_checked(gk_obj_t self_in);
// The hash (computed now if still 0).
size_t gk_obj_str_get_hash(gk_obj_t self_in);
// Text equality of two strings: unequal at once when both hashes are known and
// differ.
bool gk_obj_str_equal(gk_obj_t a, gk_obj_t b);
// True for an interned string or an object of a type using the string binary
// operation (so the runtime can take its hash fast path).
bool gk_obj_is_str_or_bytes(gk_obj_t o);
// A method argument must have the receiver's kind (`bytearray` counts as
// `bytes`), else the implicit-conversion TypeError.
void str_check_arg_type(const gk_obj_type_t *self_type, gk_obj_t arg);

// The binary operation shared by `str` and `bytes`; the runtime recognises
// strings by this slot.
gk_obj_t gk_obj_str_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);

// Quoting: repr of bytes (is_bytes) or of byte-wise text, and JSON strings.
void gk_str_print_quoted(const gk_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
// A JSON string: the quote, the backslash and control bytes escaped. Text
// (valid UTF-8) keeps its other bytes; bytes (is_bytes) escape every byte
// above 0x7f as the code point of the same number (\u0080 to \u00ff), so
// the result is always valid UTF-8.
void gk_str_print_json(const gk_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
// The quote character of a repr: '"' when the text holds a single quote and no
// double quote, else '\''.
uint8_t gk_str_repr_quote(const uint8_t *data, size_t len);
// Prints the two-character escape of the quote, the backslash, line feed,
// carriage return or tab; returns false (printing nothing) for other bytes.
bool gk_str_print_escape(const gk_print_t *print, uint8_t b, uint8_t quote);

// Naive search: direction +1 scans from the start, -1 from the last possible
// position backwards; an empty needle matches at the first position scanned;
// null when not found or when the needle is longer.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen, int direction);

// `fmt.format(*args, **kwargs)` appended to `vstr`, for a `str` format.
void gk_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, size_t n_args, const gk_obj_t *args, gk_map_t *kwargs);
// The same for a format of `type` (str, bytes or bytearray) given by its bytes;
// returns the result as an object of `type`.
gk_obj_t gk_obj_str_format(const gk_obj_type_t *type, const char *data, size_t len, size_t n_args, const gk_obj_t *args, gk_map_t *kwargs);
// `fmt % args`; the result has the format's type.
gk_obj_t gk_obj_str_modulo_format(gk_obj_t fmt, gk_obj_t args);

// Pieces of `str` that know about UTF-8 (objstrunicode.cpp).
// The byte position of character `index` of a `str` of `len` bytes; a slice
// bound is clamped to the text, an item index outside it raises IndexError.
const uint8_t *str_index_to_ptr(const gk_obj_type_t *type, const uint8_t *self_data, size_t self_len, gk_obj_t index, bool is_slice);
void gk_str_print_unicode_repr(const gk_print_t *print, const uint8_t *data, size_t len);
// The subscript and get-iterator slots of `str`.
gk_obj_t gk_obj_str_subscr(gk_obj_t self, gk_obj_t index, gk_obj_t value);
gk_obj_t gk_obj_str_getiter(gk_obj_t self, gk_obj_iter_buf_t *iter_buf);

// bytes.hex(data[, sep]) and bytes.fromhex(text) with the result's type
// chosen by the caller: `str` or `bytes` for hex (binascii.hexlify gives
// bytes), the class called on (or bytes) for fromhex.
gk_obj_t gk_obj_bytes_hex(const gk_obj_type_t *type, size_t n_args, const gk_obj_t *args);
gk_obj_t gk_obj_bytes_fromhex(const gk_obj_type_t *type, gk_obj_t text);

// bytes.hex([sep]): of any readable buffer (memoryview shares it).
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_obj_bytes_hex_obj);

// The method tables. One table of 32 entries serves four types through
// windows: `array` sees `append` and `extend`, `bytearray` all but `encode`,
// `bytes` the entries from `hex` to `islower`, `str` those from `find` on.
extern const gk_rom_map_elem_t gk_obj_str_locals_table[32];
extern const gk_obj_dict_t gk_obj_array_locals_dict;
extern const gk_obj_dict_t gk_obj_bytearray_locals_dict;
