// The parts of `str` that walk UTF-8: character indexing, subscripts and the
// Unicode repr.
//
// A `str` is indexed by characters although it is stored as bytes, so an
// index is turned into a byte position by walking the UTF-8: n characters
// forward from the start for n >= 0, |n| characters back from the end for
// n < 0 (the text is valid, so the walk never leaves it). Items are returned as interned one-character strings, so
// iterating or indexing text makes no heap objects for repeated characters.
#include <cstring>

#include "py/objexcept.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

const uint8_t *str_index_to_ptr(const gk_obj_type_t *type, const uint8_t *self_data, size_t self_len, gk_obj_t index, bool is_slice) {
    gk_int_t n;
    if (gk_obj_is_small_int(index)) {
        n = GK_OBJ_SMALL_INT_VALUE(index);
    } else if (!gk_obj_get_int_maybe(index, &n)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("string indices must be integers, not %s"), gk_obj_get_type_str(index));
    }
    const uint8_t *start = self_data;
    const uint8_t *end = self_data + self_len;
    const uint8_t *p;
    if (n >= 0) {
        for (p = start; n > 0 && p < end; n--) {
            p = utf8_next_char(p);
        }
        if (p < end || is_slice) {
            return p; // a bound past the end is clamped to it
        }
    } else {
        for (p = end; n < 0 && p > start; n++) {
            p = utf8_prev_char(p);
        }
        if (n == 0 || is_slice) {
            return p;
        }
    }
    gk_raise_IndexError(GK_ERROR_TEXT("string index out of range"));
}

gk_obj_t gk_obj_str_subscr(gk_obj_t self, gk_obj_t index, gk_obj_t value) {
    if (value != GK_OBJ_SENTINEL) {
        return GK_OBJ_NULL; // immutable
    }
    const gk_obj_type_t *type = gk_obj_get_type(self);
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(gk_obj_str_get_data_len(self, &len));
    if (gk_obj_is_type(index, &gk_type_slice)) {
        const gk_obj_slice_t *slice = gk_obj_cast<gk_obj_slice_t>(index);
        if (slice->step != gk_const_none && slice->step != GK_OBJ_NEW_SMALL_INT(1)) {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        const uint8_t *start = data;
        const uint8_t *stop = data + len;
        if (slice->start != gk_const_none) {
            start = str_index_to_ptr(type, data, len, slice->start, true);
        }
        if (slice->stop != gk_const_none) {
            stop = str_index_to_ptr(type, data, len, slice->stop, true);
        }
        if (stop <= start) {
            return GK_OBJ_NEW_QSTR(GK_QSTR_);
        }
        return gk_obj_new_str_from_valid(start, static_cast<size_t>(stop - start));
    }
    const uint8_t *p = str_index_to_ptr(type, data, len, index, false);
    const uint8_t *next = utf8_next_char(p);
    return gk_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), static_cast<size_t>(next - p));
}

namespace {

// The escape form of a code point in a repr, or 0 when it prints as itself.
// 'x', 'u' and 'U' give the number of hex digits 2, 4 and 8.
char repr_escape_kind(unichar c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
        return 'x';
    }
    if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
        return 'u';
    }
    if (c == 0x1ffff) {
        return 'U';
    }
    return 0;
}

} // namespace

void gk_str_print_unicode_repr(const gk_print_t *print, const uint8_t *data, size_t len) {
    uint8_t quote = gk_str_repr_quote(data, len);
    char q = static_cast<char>(quote);
    print->print_strn(print->data, &q, 1);
    const uint8_t *run = data;
    const uint8_t *end = data + len;
    const uint8_t *p = data;
    while (p < end) {
        const uint8_t *next = utf8_next_char(p);
        unichar c = utf8_get_char(p);
        bool special = c == quote || c == '\\' || c == '\n' || c == '\r' || c == '\t';
        char kind = special ? 0 : repr_escape_kind(c);
        if (special || kind != 0) {
            if (p > run) {
                print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
            }
            run = next;
            if (special) {
                gk_str_print_escape(print, static_cast<uint8_t>(c), quote);
            } else {
                int digits = kind == 'x' ? 2 : (kind == 'u' ? 4 : 8);
                char buf[10];
                buf[0] = '\\';
                buf[1] = kind;
                for (int i = 0; i < digits; i++) {
                    buf[2 + i] = "0123456789abcdef"[(c >> (4 * (digits - 1 - i))) & 0xf];
                }
                print->print_strn(print->data, buf, static_cast<size_t>(2 + digits));
            }
        }
        p = next;
    }
    if (end > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(end - run));
    }
    print->print_strn(print->data, &q, 1);
}
