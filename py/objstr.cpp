// `str` and `bytes`: creation, access, quoting, operators, construction and
// the byte-oriented methods they share (with `bytearray`).
//
// Text and bytes are reached through one accessor pair: an interned string's
// bytes come from the qstr pools, a heap object's from its record. Every
// method works on (data, len) and builds its results with the receiver's
// type, so `bytes` methods give `bytes`, `bytearray` methods `bytearray` and
// `str` methods `str`. Where a byte-oriented rule would split a UTF-8
// character of a `str` (strip sets, empty-pattern replace, hex separators) the
// `str` form works on whole characters instead, so no method ever makes a
// `str` that is not valid UTF-8. New `str` results go through the interned
// lookup (str_new_valid), so a result equal to an interned name is that name.
#include "py/objstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

// It lives in read-only memory, so it carries its hash already (that of no
// bytes, see qstr_compute_hash): hashing never writes to it.
const gk_obj_str_t gk_const_empty_bytes_obj = {{&gk_type_bytes}, QSTR_HASH_OF_EMPTY, 0, (const uint8_t *)""};

namespace {

// A copy of the few bytes most appends and short results are, without a
// call: two overlapping loads and stores cover any length up to twice their
// size, and none reads or writes outside the `len` bytes.
inline void copy_bytes(uint8_t *to, const uint8_t *from, size_t len) {
    if (len >= 4 && len <= 8) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + len - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + len - 4, &tail, 4);
    } else if (len < 4) {
        if (len != 0) {
            uint8_t first = from[0], middle = from[len / 2], last = from[len - 1];
            to[0] = first;
            to[len / 2] = middle;
            to[len - 1] = last;
        }
    } else {
        memcpy(to, from, len);
    }
}

// False when no interned text equals these bytes (see gk_qstr_filter).
inline bool may_be_interned(const uint8_t *data, size_t len) {
    if (len - 1 >= 255) {
        return len == 0; // the empty text is interned; none is longer than 255 bytes
    }
    if (GK_STATE_VM(last_pool) != gk_qstr_filter_pool) {
        return qstr_may_be_interned_sync(reinterpret_cast<const char *>(data), len);
    }
    size_t bit = qstr_filter_bit(data, len);
    return ((gk_qstr_filter[bit / 32] >> (bit % 32)) & 1) != 0;
}

constexpr gk_obj_t empty_str = GK_OBJ_NEW_QSTR(GK_QSTR_);
constexpr const char whitespace_bytes[] = " \t\n\r\v\f";

inline bool is_bytearray_type(const gk_obj_type_t *type) {
    return type == &gk_type_bytearray;
}

// `bytes` and `bytearray` are one kind for argument checks and joins.
inline bool is_bytes_kind(const gk_obj_type_t *type) {
    return type == &gk_type_bytes || is_bytearray_type(type);
}

// The empty `str` and `bytes` can be shared because they cannot change. Other types, such as
// bytearray, get a fresh object each time, so that later changes to one empty result do not show
// up in another.
inline gk_obj_t empty_of_type(const gk_obj_type_t *type) {
    if (type == &gk_type_str) {
        return empty_str;
    }
    if (type == &gk_type_bytes) {
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    return gk_obj_new_str_copy(type, nullptr, 0);
}

// Data and length of an object known to be a string (no check).
inline const uint8_t *str_data_len(gk_obj_t o, size_t *len) {
    // An interned string is a number packed into the object word, not a pointer, so it must be
    // recognised before the cast below.
    if (gk_obj_is_qstr(o)) {
        return qstr_data(GK_OBJ_QSTR_VALUE(o), len);
    }
    const gk_obj_str_t *s = gk_obj_cast<gk_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

// The data of a `str`, `bytes` or `bytearray` argument (or any object laid
// out like one, which str_check_arg_type has vetted).
inline const uint8_t *arg_data_len(gk_obj_t o, size_t *len) {
    return str_data_len(o, len);
}

// The target named in the message is the opposite kind: a `str` is reported as not convertible to
// bytes, and anything else as not convertible to str. It does not return, so callers need no
// fallback value after it.
[[noreturn]] void bad_implicit_conversion(gk_obj_t o) {
    qstr target = gk_obj_is_str(o) ? GK_QSTR_bytes : GK_QSTR_str;
    gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert '%q' object to %q implicitly"), gk_obj_get_type_qstr(o), target);
}

} // namespace

namespace {

// A heap record of `type` with room for `len` bytes (zero, then the NUL) and
// hash 0. The bytes are a block of their own that the collector does not
// scan: it holds text, never pointers.
gk_obj_str_t *new_record(const gk_obj_type_t *type, size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    gk_obj_str_t *o = gk_obj_malloc(gk_obj_str_t, type);
    o->data = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    o->len = len;
    return o;
}

// A new heap `str` of valid text, its hash (already computed, or 0) stored.
gk_obj_t new_heap_str(const uint8_t *data, size_t len, size_t hash) {
    gk_obj_str_t *o = new_record(&gk_type_str, len);
    memcpy(const_cast<uint8_t *>(o->data), data, len);
    o->hash = hash;
    return GK_OBJ_FROM_PTR(o);
}

// Spare room for `s += t`. A `str` made by an in-place addition gets a data
// block of 2**k bytes whose last word records how far the text in it goes
// (the length of the longest string using it), k kept in the record's hash
// word above the hash bits. The next addition to a string whose text ends at
// that mark writes the new bytes in place and makes a record sharing the
// block, so building a string piece by piece copies it only when the block
// fills. The shorter string's bytes stay as they were, but the byte after
// them is no longer its NUL: gk_obj_str_get_data (the accessor of all code
// outside this file) and the buffer gives such a string a NUL-terminated
// copy of its own before handing its bytes out.
// A sum shorter than SPARE_MIN_BYTES gets an exact copy instead: copying a
// short text costs little, and strings extended a few times and kept (the
// lines of a file) would otherwise hold up to twice their bytes.
constexpr unsigned SPARE_SHIFT = 8 * GORSK_QSTR_BYTES_IN_HASH;
constexpr size_t SPARE_MIN_LOG2 = 4;
constexpr size_t SPARE_MIN_BYTES = 96;

inline size_t stored_hash(const gk_obj_str_t *s) {
    return s->hash & QSTR_HASH_MASK;
}

inline size_t spare_log2(const gk_obj_str_t *s) {
    return s->hash >> SPARE_SHIFT;
}

inline size_t *spare_mark(const uint8_t *data, size_t log2) {
    return reinterpret_cast<size_t *>(const_cast<uint8_t *>(data) + (size_t(1) << log2) - sizeof(size_t));
}

// The string's bytes in a block of their own, NUL-terminated, the spare room
// given up.
GK_NOINLINE void spare_own_copy(gk_obj_str_t *s) {
    uint8_t *data = static_cast<uint8_t *>(m_malloc_without_collect(s->len + 1));
    memcpy(data, s->data, s->len);
    s->data = data;
    s->hash = stored_hash(s);
}

// A heap `str` whose bytes may lack their NUL gets its own copy.
inline void spare_check_nul(gk_obj_t o) {
    if (!gk_obj_is_qstr(o)) {
        gk_obj_str_t *s = gk_obj_cast<gk_obj_str_t>(o);
        if (GK_UNLIKELY(spare_log2(s) != 0) && s->data[s->len] != '\0') {
            spare_own_copy(s);
        }
    }
}

// lhs + rhs of `str`s (for an in-place addition, or where lhs has spare
// room): when lhs's text ends at its block's mark with room for rhs, the
// bytes are added in place; otherwise the sum goes into a new block with
// room to grow. Null for a sum shorter than SPARE_MIN_BYTES, or when that
// block cannot be had (the caller then copies as usual).
GK_NOINLINE gk_obj_t spare_add(const gk_obj_str_t *lhs, const uint8_t *rhs_data, size_t rhs_len, size_t total) {
    if (total < SPARE_MIN_BYTES) {
        return GK_OBJ_NULL; // (no shorter string has spare room)
    }
    size_t log2 = spare_log2(lhs);
    // The record first: a collection it starts may run finalisers, which may
    // add to the same block.
    gk_obj_str_t *o = gk_obj_malloc(gk_obj_str_t, &gk_type_str);
    o->len = total;
    size_t lhs_len = lhs->len;
    if (log2 != 0 && *spare_mark(lhs->data, log2) == lhs_len && total + 1 + sizeof(size_t) <= (size_t(1) << log2)) {
        uint8_t *data = const_cast<uint8_t *>(lhs->data);
        memcpy(data + lhs_len, rhs_data, rhs_len);
        data[total] = '\0';
        *spare_mark(data, log2) = total;
        o->data = data;
        o->hash = log2 << SPARE_SHIFT;
        return GK_OBJ_FROM_PTR(o);
    }
    size_t need = total + 1 + sizeof(size_t);
    size_t new_log2 = SPARE_MIN_LOG2;
    while ((size_t(1) << new_log2) < need) {
        if (++new_log2 >= 8 * sizeof(size_t) - 1) {
            return GK_OBJ_NULL;
        }
    }
    uint8_t *data = static_cast<uint8_t *>(m_malloc_maybe_without_collect(size_t(1) << new_log2));
    if (data == nullptr) {
        return GK_OBJ_NULL;
    }
    // lhs's bytes are still where they were: a collection keeps what the
    // caller holds, and the bytes of a record never move.
    memcpy(data, lhs->data, lhs_len);
    memcpy(data + lhs_len, rhs_data, rhs_len);
    *spare_mark(data, new_log2) = total;
    o->data = data;
    o->hash = new_log2 << SPARE_SHIFT;
    return GK_OBJ_FROM_PTR(o);
}

} // namespace

gk_obj_t gk_obj_new_str_from_valid(const uint8_t *data, size_t len) {
    size_t hash = 0;
    if (may_be_interned(data, len)) {
        // The hash the lookup needs is kept: a new string is often a key next.
        hash = qstr_compute_hash(data, len);
        qstr q = qstr_find_strn_hashed(reinterpret_cast<const char *>(data), len, hash);
        if (q != GK_QSTRnull) {
            return GK_OBJ_NEW_QSTR(q);
        }
    }
    return new_heap_str(data, len, hash);
}

namespace {

inline gk_obj_t str_new_valid(const uint8_t *data, size_t len) { return gk_obj_new_str_from_valid(data, len); }

// A result of the receiver's type made of bytes taken from the receiver (so a
// `str` result is valid UTF-8 already).
gk_obj_t new_of_type_valid(const gk_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &gk_type_str) {
        return str_new_valid(data, len);
    }
    // Only `bytes` may use the shared empty object here; a bytearray of length 0 goes on to the
    // copy below and gets its own storage.
    if (len == 0 && type == &gk_type_bytes) {
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    return gk_obj_new_str_copy(type, data, len);
}

// A result of `type` of exactly `len` bytes, which the caller writes at
// `data` before result_finish makes it an object: for `str` and `bytes` the
// record itself, for `bytearray` a buffer that becomes its storage. A `str`
// that may equal an interned text (one short enough to be interned, when the
// caller asks for the lookup) is written to `local` first, so a text found
// interned costs no allocation.
struct result_t {
    const gk_obj_type_t *type;
    void *block; // the record, the bytearray's buffer, or null for `local`
    uint8_t *data;
    size_t len;
    uint8_t local[256];
};

void result_init(result_t *r, const gk_obj_type_t *type, size_t len, bool intern_lookup) {
    r->type = type;
    r->len = len;
    if (type == &gk_type_str && intern_lookup && len < sizeof(r->local)) {
        r->block = nullptr;
        r->data = r->local;
    } else if (is_bytearray_type(type)) {
        if (len == SIZE_MAX) {
            m_malloc_fail(len);
        }
        r->data = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
        r->block = r->data;
    } else {
        gk_obj_str_t *o = new_record(type, len);
        r->block = o;
        r->data = const_cast<uint8_t *>(o->data);
    }
}

gk_obj_t result_finish(result_t *r) {
    if (r->block == nullptr) {
        if (!may_be_interned(r->data, r->len)) {
            return new_heap_str(r->data, r->len, 0);
        }
        size_t hash = qstr_compute_hash(r->data, r->len);
        qstr q = qstr_find_strn_hashed(reinterpret_cast<const char *>(r->data), r->len, hash);
        return q != GK_QSTRnull ? GK_OBJ_NEW_QSTR(q) : new_heap_str(r->data, r->len, hash);
    }
    if (is_bytearray_type(r->type)) {
        return gk_obj_new_bytearray_by_ref(r->len, r->data);
    }
    if (r->len == 0 && r->type == &gk_type_bytes) {
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    return GK_OBJ_FROM_PTR(r->block);
}

// Give the builder's buffer to a new heap object (the builder is emptied).
gk_obj_t take_vstr(const gk_obj_type_t *type, vstr_t *vstr) {
    // A fixed buffer is not a heap block of its own and may sit in the stack frame of a function
    // about to return, so the text is copied out instead of being adopted.
    if (vstr->fixed_buf) {
        gk_obj_t o = gk_obj_new_str_copy(type, reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
        vstr->len = 0;
        return o;
    }
    size_t len = vstr->len;
    uint8_t *data;
    // The block must hold the text plus one terminator byte. An exact fit is kept as it is and any
    // other size is reallocated: 5 bytes of text in a 16-byte buffer end up in a 6-byte block.
    if (vstr->alloc == len + 1) {
        data = reinterpret_cast<uint8_t *>(vstr->buf);
    } else {
        data = static_cast<uint8_t *>(m_realloc(vstr->buf, len + 1));
    }
    data[len] = '\0';
    // Ownership passes to the new object here. The builder must forget the buffer, or a later
    // clear of the builder would release memory the object still uses.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    if (is_bytearray_type(type)) {
        return gk_obj_new_bytearray_by_ref(len, data);
    }
    gk_obj_str_t *o = gk_obj_malloc(gk_obj_str_t, type);
    o->len = len;
    o->data = data;
    // The hash stays 0 ("not yet computed") until something asks for it: a
    // string built up piece by piece is not hashed at every step.
    return GK_OBJ_FROM_PTR(o);
}

// A new object that shares `data` (the start of a heap block, interned text or
// constant memory) instead of copying it. Data inside a heap block that is not
// interned text would not keep its block alive, so that is copied instead.
gk_obj_t new_sharing(const gk_obj_type_t *type, const uint8_t *data, size_t len, size_t hash, bool is_interned) {
    if (!is_interned && gc_ptr_on_heap(data) && gc_nbytes(data) == 0) {
        gk_obj_t copy = gk_obj_new_str_copy(type, data, len);
        gk_obj_cast<gk_obj_str_t>(copy)->hash = hash;
        return copy;
    }
    gk_obj_str_t *o = gk_obj_malloc(gk_obj_str_t, type);
    o->len = len;
    o->data = data;
    o->hash = hash;
    return GK_OBJ_FROM_PTR(o);
}

[[noreturn]] void raise_unicode_error() {
    gk_raise_type_arg(&gk_type_UnicodeError, GK_OBJ_NULL);
}

} // namespace

// ---------------------------------------------------------------------------
// Creation.

gk_obj_t gk_obj_new_str_copy(const gk_obj_type_t *type, const uint8_t *data, size_t len) {
    if (is_bytearray_type(type)) {
        return gk_obj_new_bytearray(len, data);
    }
    gk_obj_str_t *o = new_record(type, len);
    if (data != nullptr) {
        copy_bytes(const_cast<uint8_t *>(o->data), data, len); // the hash is computed when first asked for
    }
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t gk_obj_new_str(const char *data, size_t len) {
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data);
    // This is the entry point for text of unknown validity. The check comes before the lookup and
    // the copy, so a failure leaves no object behind.
    if (!utf8_check(d, len)) {
        raise_unicode_error();
    }
    return str_new_valid(d, len);
}

gk_obj_t gk_obj_new_str_from_cstr(const char *text) {
    return gk_obj_new_str(text, strlen(text));
}

gk_obj_t gk_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    return gk_obj_new_str_copy(&gk_type_bytes, data, len);
}

gk_obj_t gk_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    return gk_obj_new_str_copy(&gk_type_bytes, nullptr, len);
}

gk_obj_t gk_obj_new_str_of_type(const gk_obj_type_t *type, const uint8_t *data, size_t len) {
    // Only the `str` branch validates its input; the bytes of the other types may have any value.
    if (type == &gk_type_str) {
        return gk_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    if (type == &gk_type_bytes) {
        return gk_obj_new_bytes(data, len);
    }
    return gk_obj_new_str_copy(type, data, len);
}

// Unlike gk_obj_new_str, this interns the text when it is not yet known and makes no UTF-8 check.
// The result is an interned string whatever its length.
gk_obj_t gk_obj_new_str_via_qstr(const char *data, size_t len) {
    return GK_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

gk_obj_t gk_obj_new_str_from_vstr(vstr_t *vstr) {
    // Validation has to precede the transfer, since the function called next trusts the text.
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
        raise_unicode_error();
    }
    return gk_obj_new_str_from_utf8_vstr(vstr);
}

gk_obj_t gk_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    if (may_be_interned(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
        size_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
        qstr q = qstr_find_strn_hashed(vstr->buf, vstr->len, hash);
        if (q != GK_QSTRnull) {
            if (!vstr->fixed_buf) {
                vstr_clear(vstr);
            }
            vstr->len = 0;
            return GK_OBJ_NEW_QSTR(q);
        }
        gk_obj_t o = take_vstr(&gk_type_str, vstr);
        gk_obj_cast<gk_obj_str_t>(o)->hash = hash;
        return o;
    }
    return take_vstr(&gk_type_str, vstr);
}

gk_obj_t gk_obj_new_bytes_from_vstr(vstr_t *vstr) {
    // An empty result needs no heap object, so the builder's buffer is released here instead of
    // being handed over.
    if (vstr->len == 0) {
        if (!vstr->fixed_buf) {
            vstr_clear(vstr);
        }
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    return take_vstr(&gk_type_bytes, vstr);
}

gk_obj_t gk_obj_new_str_type_from_vstr(const gk_obj_type_t *type, vstr_t *vstr) {
    if (type == &gk_type_str) {
        return gk_obj_new_str_from_vstr(vstr);
    }
    if (type == &gk_type_bytes) {
        return gk_obj_new_bytes_from_vstr(vstr);
    }
    // Types other than `str` and `bytes` arrive here even when the builder is empty, because
    // take_vstr gives them an object of their own.
    return take_vstr(type, vstr);
}


void str_builder_add(str_builder_t *b, const char *str, size_t len) {
    vstr_t *v = &b->vstr;
    if (len <= v->alloc - v->len) {
        copy_bytes(reinterpret_cast<uint8_t *>(v->buf + v->len), reinterpret_cast<const uint8_t *>(str), len);
        v->len += len;
        return;
    }
    if (v->buf == b->local) {
        // Move the text to the heap with room for this append and some more.
        size_t need;
        if (__builtin_add_overflow(v->len, len, &need) || __builtin_add_overflow(need, 16u, &need)) {
            m_malloc_fail(SIZE_MAX);
        }
        size_t used = v->len;
        vstr_init(v, need);
        memcpy(v->buf, b->local, used);
        v->len = used;
    }
    vstr_add_strn_amortised(v, str, len);
}

void str_builder_sink(void *data, const char *str, size_t len) {
    str_builder_add(static_cast<str_builder_t *>(data), str, len);
}

// ---------------------------------------------------------------------------
// Access.

bool gk_obj_is_str_or_bytes(gk_obj_t o) {
    // Interned strings are not pointers, and neither are small ints, so both cases are settled
    // before the type field is read.
    if (gk_obj_is_qstr(o)) {
        return true;
    }
    if (!gk_obj_is_obj(o)) {
        return false;
    }
    const gk_obj_type_t *type = gk_obj_cast<gk_obj_base_t>(o)->type;
    // The shared operator function serves as the mark of a string-like type, so a type that
    // installs gk_obj_str_binary_op must also have the layout of gk_obj_str_t.
    return GK_OBJ_TYPE_GET_SLOT_OR_NULL(type, binary_op) == gk_obj_str_binary_op;
}

const char *gk_obj_str_get_data(gk_obj_t self_in, size_t *len) {
    if (!gk_obj_is_str_or_bytes(self_in)) {
        bad_implicit_conversion(self_in);
    }
    spare_check_nul(self_in);
    return reinterpret_cast<const char *>(str_data_len(self_in, len));
}

const char *gk_obj_str_get_data_len(gk_obj_t self_in, size_t *len) {
    if (!gk_obj_is_str_or_bytes(self_in)) {
        bad_implicit_conversion(self_in);
    }
    return reinterpret_cast<const char *>(str_data_len(self_in, len));
}

// The length is dropped, so text that contains a zero byte looks shorter to C string functions.
// Use gk_obj_str_get_data where that matters.
const char *gk_obj_str_get_str(gk_obj_t self_in) {
    size_t len;
    return gk_obj_str_get_data(self_in, &len);
}

size_t gk_obj_str_get_len(gk_obj_t self_in) {
    size_t len;
    gk_obj_str_get_data(self_in, &len);
    return len;
}

qstr gk_obj_str_get_qstr(gk_obj_t self_in) {
    if (gk_obj_is_qstr(self_in)) {
        return GK_OBJ_QSTR_VALUE(self_in);
    }
    // Only an exact `str` is interned here; `bytes` ends in the TypeError below.
    // gk_obj_str_intern_checked is the variant that accepts both.
    if (gk_obj_is_exact_type(self_in, &gk_type_str)) {
        const gk_obj_str_t *s = gk_obj_cast<gk_obj_str_t>(self_in);
        return qstr_from_strn(reinterpret_cast<const char *>(s->data), s->len);
    }
    bad_implicit_conversion(self_in);
}

qstr gk_obj_str_intern_checked(gk_obj_t self_in) {
    size_t len;
    const char *data = gk_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

size_t gk_obj_str_get_hash(gk_obj_t self_in) {
    if (gk_obj_is_qstr(self_in)) {
        return qstr_hash(GK_OBJ_QSTR_VALUE(self_in));
    }
    gk_obj_str_t *s = gk_obj_cast<gk_obj_str_t>(self_in);
    size_t hash = stored_hash(s);
    if (hash == 0) {
        hash = qstr_compute_hash(s->data, s->len);
        s->hash |= hash;
    }
    return hash;
}

namespace {

// Apart, so that the caller's quick answers need no call frame.
GK_NOINLINE bool bytes_equal(const uint8_t *a, const uint8_t *b, size_t len) {
    return memcmp(a, b, len) == 0;
}

// gk_obj_str_equal when one side is interned or both are.
GK_NOINLINE bool str_equal_interned(gk_obj_t a, gk_obj_t b) {
    if (gk_obj_is_qstr(a) && gk_obj_is_qstr(b)) {
        return a == b; // each text has one number
    }
    size_t hash_a = gk_obj_is_qstr(a) ? qstr_hash(GK_OBJ_QSTR_VALUE(a)) : stored_hash(gk_obj_cast<gk_obj_str_t>(a));
    size_t hash_b = gk_obj_is_qstr(b) ? qstr_hash(GK_OBJ_QSTR_VALUE(b)) : stored_hash(gk_obj_cast<gk_obj_str_t>(b));
    if (hash_a != 0 && hash_b != 0 && hash_a != hash_b) {
        return false;
    }
    size_t len_a, len_b;
    const uint8_t *da = str_data_len(a, &len_a);
    const uint8_t *db = str_data_len(b, &len_b);
    return len_a == len_b && memcmp(da, db, len_a) == 0;
}

} // namespace

bool gk_obj_str_equal(gk_obj_t a, gk_obj_t b) {
    // Two heap strings, the common case of a probe in a table of keys made
    // at run time: settled by the lengths and stored hashes with no call.
    if (GK_LIKELY(!gk_obj_is_qstr(a) && !gk_obj_is_qstr(b))) {
        const gk_obj_str_t *sa = gk_obj_cast<gk_obj_str_t>(a);
        const gk_obj_str_t *sb = gk_obj_cast<gk_obj_str_t>(b);
        size_t len = sa->len;
        if (len != sb->len) {
            return false;
        }
        size_t hash_a = stored_hash(sa);
        size_t hash_b = stored_hash(sb);
        if (hash_a != hash_b && hash_a != 0 && hash_b != 0) {
            return false;
        }
        return bytes_equal(sa->data, sb->data, len);
    }
    return str_equal_interned(a, b);
}

void str_check_arg_type(const gk_obj_type_t *self_type, gk_obj_t arg) {
    const gk_obj_type_t *arg_type = gk_obj_get_type(arg);
    // `bytes` and `bytearray` are accepted for each other, while `str` pairs only with its own
    // type. Text and bytes are therefore never mixed by the methods that call this.
    if (arg_type == self_type || (is_bytes_kind(self_type) && is_bytes_kind(arg_type))) {
        return;
    }
    if (self_type == &gk_type_str) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert '%q' object to %q implicitly"), arg_type->name, GK_QSTR_str);
    }
    gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert '%q' object to %q implicitly"), arg_type->name, GK_QSTR_bytes);
}

const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen, int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    size_t last = hlen - nlen;
    if (direction > 0) {
        if (nlen == 0) {
            return haystack;
        }
        // memchr finds each candidate start; the rest of the needle is
        // compared there. The first match found is the naive scan's.
        const uint8_t *p = haystack;
        const uint8_t *stop = haystack + last;
        while (p <= stop) {
            p = static_cast<const uint8_t *>(memchr(p, needle[0], static_cast<size_t>(stop - p) + 1));
            if (p == nullptr) {
                return nullptr;
            }
            if (nlen == 1 || memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            p++;
        }
    } else {
        for (size_t i = last + 1; i-- > 0;) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Quoting.

namespace {

// Sends the run [run, p) if it is not empty.
inline void flush_run(const gk_print_t *print, const uint8_t *run, const uint8_t *p) {
    if (p > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
    }
}

const char hex_digits[] = "0123456789abcdef";

// Byte -> its value as a hex digit, or NOT_HEX.
constexpr uint8_t NOT_HEX = 0xff;
struct hex_values_t {
    uint8_t value[256];
};
constexpr hex_values_t make_hex_values() {
    hex_values_t t{};
    for (unsigned c = 0; c < 256; ++c) {
        t.value[c] = c >= '0' && c <= '9' ? uint8_t(c - '0')
                   : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                                          : NOT_HEX;
    }
    return t;
}
constexpr hex_values_t hex_values = make_hex_values();
constexpr const uint8_t (&hex_value)[256] = hex_values.value;
static_assert(hex_value['7'] == 7 && hex_value['c'] == 12 && hex_value['F'] == 15 && hex_value['g'] == NOT_HEX);

// The digits are written from the highest down: value 0x1f with 4 digits is shifted by 12, 8, 4
// and 0 and gives 001f. The buffer has room for the two prefix characters and up to 8 digits.
void print_hex_escape(const gk_print_t *print, char kind, uint32_t value, int digits) {
    char buf[10];
    buf[0] = '\\';
    buf[1] = kind;
    for (int i = 0; i < digits; i++) {
        buf[2 + i] = hex_digits[(value >> (4 * (digits - 1 - i))) & 0xf];
    }
    print->print_strn(print->data, buf, static_cast<size_t>(2 + digits));
}

} // namespace

uint8_t gk_str_repr_quote(const uint8_t *data, size_t len) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    // Double quotes are chosen only when the text has single quotes and no double ones. With both
    // present, single quotes are used and those inside the text get escaped.
    return has_single && !has_double ? '"' : '\'';
}

// Writes the escape for one special byte; returns false for a plain byte.
bool gk_str_print_escape(const gk_print_t *print, uint8_t b, uint8_t quote) {
    char esc[2] = {'\\', 0};
    // Only the quote that encloses the text needs a backslash; the other kind counts as a plain
    // byte here.
    if (b == quote || b == '\\') {
        esc[1] = static_cast<char>(b);
    } else if (b == '\n') {
        esc[1] = 'n';
    } else if (b == '\r') {
        esc[1] = 'r';
    } else if (b == '\t') {
        esc[1] = 't';
    } else {
        return false;
    }
    print->print_strn(print->data, esc, 2);
    return true;
}

void gk_str_print_quoted(const gk_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    uint8_t quote = gk_str_repr_quote(data, len);
    char q = static_cast<char>(quote);
    print->print_strn(print->data, &q, 1);
    const uint8_t *run = data;
    const uint8_t *end = data + len;
    for (const uint8_t *p = data; p < end; p++) {
        uint8_t b = *p;
        // Plain means printable ASCII other than the active quote and the backslash. The next test
        // also lets bytes from 0x80 up through for text, where they are parts of UTF-8 characters;
        // for `bytes` they become hex escapes.
        bool plain = b >= 0x20 && b < 0x7f && b != quote && b != '\\';
        if (!plain && !(b >= 0x80 && !is_bytes)) {
            flush_run(print, run, p);
            // Unescaped bytes are sent as whole runs, not one by one. The pending run goes out
            // before the escape to keep the order, and the new run begins after the escaped byte.
            run = p + 1;
            if (!gk_str_print_escape(print, b, quote)) {
                print_hex_escape(print, 'x', b, 2);
            }
        }
    }
    flush_run(print, run, end);
    print->print_strn(print->data, &q, 1);
}

void gk_str_print_json(const gk_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    print->print_strn(print->data, "\"", 1);
    const uint8_t *run = data;
    const uint8_t *end = data + len;
    for (const uint8_t *p = data; p < end; p++) {
        uint8_t b = *p;
        if (b >= 0x20 && b != '"' && b != '\\' && (b < 0x80 || !is_bytes)) {
            continue;
        }
        flush_run(print, run, p);
        run = p + 1;
        if (!gk_str_print_escape(print, b, '"')) {
            print_hex_escape(print, 'u', b, 4);
        }
    }
    flush_run(print, run, end);
    print->print_strn(print->data, "\"", 1);
}

namespace {

void str_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    size_t len;
    const uint8_t *data = str_data_len(self, &len);
    if (kind == PRINT_JSON) {
        gk_str_print_json(print, data, len, false);
    } else if (kind == PRINT_REPR) {
        gk_str_print_unicode_repr(print, data, len);
    } else if (len > 0) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    }
}

void bytes_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    size_t len;
    const uint8_t *data = str_data_len(self, &len);
    if (kind == PRINT_JSON) {
        gk_str_print_json(print, data, len, true);
    } else if (kind == PRINT_RAW) {
        if (len > 0) {
            print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
        }
    } else {
        print->print_strn(print->data, "b", 1);
        gk_str_print_quoted(print, data, len, true);
    }
}

// ---------------------------------------------------------------------------
// Construction.

void check_no_keywords(size_t n_kw) {
    if (n_kw != 0) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
    }
}

void check_at_most(size_t n_args, size_t max) {
    if (n_args > max) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)max, (int)n_args);
    }
}

gk_obj_t str_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    check_no_keywords(n_kw);
    check_at_most(n_args, 3);
    if (n_args == 0) {
        return type == &gk_type_str ? empty_str : gk_obj_new_str_copy(type, nullptr, 0);
    }
    if (n_args == 1) {
        if (type == &gk_type_str && gk_obj_is_str(args[0])) {
            return args[0];
        }
        if (type == &gk_type_str && gk_obj_is_small_int(args[0])) {
            // The decimal text of a small int, as its print function writes it.
            char buf[GK_SMALL_INT_DECIMAL_SIZE];
            char *digits = gk_format_small_int_decimal(buf, GK_OBJ_SMALL_INT_VALUE(args[0]));
            return str_new_valid(reinterpret_cast<const uint8_t *>(digits), static_cast<size_t>(buf + sizeof(buf) - 1 - digits));
        }
        str_builder_t text;
        gk_print_t print;
        str_builder_init(&text, &print);
        gk_obj_print_helper(&print, args[0], PRINT_STR);
        return gk_obj_new_str_type_from_vstr(type, &text.vstr);
    }
    // str(b, encoding[, errors]): the encoding is taken to be UTF-8.
    if (gk_obj_is_exact_type(args[0], &gk_type_bytes)) {
        const gk_obj_str_t *b = gk_obj_cast<gk_obj_str_t>(args[0]);
        if (!utf8_check(b->data, b->len)) {
            raise_unicode_error();
        }
        if (b->len <= 255) {
            qstr q = qstr_find_strn(reinterpret_cast<const char *>(b->data), b->len);
            if (q != GK_QSTRnull) {
                return GK_OBJ_NEW_QSTR(q);
            }
        }
        return new_sharing(type, b->data, b->len, stored_hash(b), false);
    }
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[0], &info, GK_BUFFER_READ);
    if (type == &gk_type_str) {
        return gk_obj_new_str(static_cast<const char *>(info.buf), info.len);
    }
    if (!utf8_check(static_cast<const uint8_t *>(info.buf), info.len)) {
        raise_unicode_error();
    }
    return gk_obj_new_str_copy(type, static_cast<const uint8_t *>(info.buf), info.len);
}

gk_obj_t bytes_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    check_no_keywords(n_kw);
    check_at_most(n_args, 3);
    if (n_args == 0) {
        return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    gk_obj_t x = args[0];
    if (gk_obj_is_exact_type(x, &gk_type_bytes)) {
        return x;
    }
    if (gk_obj_is_str(x)) {
        if (n_args < 2) {
            gk_raise_TypeError(GK_ERROR_TEXT("string argument without an encoding"));
        }
        if (!gk_obj_is_qstr(x) && spare_log2(gk_obj_cast<gk_obj_str_t>(x)) != 0) {
            // Bytes added in place to the string's block later would take the
            // shared bytes' NUL.
            spare_own_copy(gk_obj_cast<gk_obj_str_t>(x));
        }
        size_t len;
        const uint8_t *data = str_data_len(x, &len);
        if (len == 0) {
            return GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
        }
        return new_sharing(&gk_type_bytes, data, len, gk_obj_str_get_hash(x), gk_obj_is_qstr(x));
    }
    if (n_args > 1) {
        gk_raise_TypeError(GK_ERROR_TEXT("wrong number of arguments"));
    }
    if (gk_obj_is_small_int(x) || gk_obj_is_exact_type(x, &gk_type_int) || gk_obj_is_bool(x)) {
        gk_int_t n = gk_obj_get_int(x);
        if (n < 0) {
            gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
        }
        return gk_obj_new_bytes_of_zeros(static_cast<size_t>(n));
    }
    gk_obj_t dest[2];
    gk_load_method_maybe(x, GK_QSTR___bytes__, dest);
    if (dest[0] != GK_OBJ_NULL) {
        return gk_call_method_n_kw(0, 0, dest);
    }
    gk_buffer_info_t info;
    if (gk_get_buffer(x, &info, GK_BUFFER_READ)) {
        return gk_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    gk_obj_t hint = gk_obj_len_maybe(x);
    size_t alloc = hint == GK_OBJ_NULL ? 16 : static_cast<size_t>(GK_OBJ_SMALL_INT_VALUE(hint)) / 2;
    vstr_t vstr;
    vstr_init(&vstr, alloc);
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iterable = gk_getiter(x, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iterable)) != GK_OBJ_STOP_ITERATION) {
        gk_int_t v = gk_obj_get_int(item);
        if (v < 0 || v > 255) {
            gk_raise_ValueError(GK_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(v));
    }
    return gk_obj_new_bytes_from_vstr(&vstr);
}

// ---------------------------------------------------------------------------
// Operators.

gk_obj_t str_unary_op(gk_unary_op_t op, gk_obj_t self) {
    size_t len;
    const uint8_t *data = str_data_len(self, &len);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(len != 0);
        case GK_UNARY_OP_LEN:
            // The length of a `str` is counted in characters, not bytes: a text of one two-byte
            // character and one ASCII letter has 3 bytes and length 2.
            return GK_OBJ_NEW_SMALL_INT(utf8_charlen(data, len));
        case GK_UNARY_OP_HASH:
            return GK_OBJ_NEW_SMALL_INT(gk_obj_str_get_hash(self));
        default:
            return GK_OBJ_NULL;
    }
}

int compare_bytes(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen) {
    // Only the common prefix is compared; if it is equal, the shorter text sorts first, so "ab"
    // comes before "abc". memcmp compares unsigned bytes, and for valid UTF-8 that is also code
    // point order.
    int c = memcmp(a, b, alen < blen ? alen : blen);
    if (c != 0) {
        return c;
    }
    return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

// An operand's type, as gk_obj_get_type gives it, with an interned string's
// known from its tag instead of through the call other immediates take.
inline const gk_obj_type_t *operand_type(gk_obj_t o) {
    if (gk_obj_is_obj(o)) {
        return static_cast<const gk_obj_base_t *>(GK_OBJ_TO_PTR(o))->type;
    }
    return gk_obj_is_qstr(o) ? &gk_type_str : gk_obj_get_type_of_immediate(o);
}

gk_obj_t str_repeat(gk_obj_t lhs, gk_obj_t rhs) {
    if (!(gk_obj_is_small_int(rhs) || gk_obj_is_exact_type(rhs, &gk_type_int) || gk_obj_is_bool(rhs))) {
        return GK_OBJ_NULL;
    }
    const gk_obj_type_t *type = gk_obj_get_type(lhs);
    gk_int_t n = gk_obj_get_int(rhs);
    if (n < 1) {
        return empty_of_type(type);
    }
    size_t len;
    const uint8_t *data = str_data_len(lhs, &len);
    size_t total;
    if (__builtin_mul_overflow(len, static_cast<size_t>(n), &total) || total == SIZE_MAX) {
        gk_raise_OverflowError_varg(GK_ERROR_TEXT("small int overflow"));
    }
    result_t r;
    result_init(&r, type, total, true);
    for (size_t i = 0; i < static_cast<size_t>(n); i++) {
        memcpy(r.data + i * len, data, len);
    }
    return result_finish(&r);
}

} // namespace

gk_obj_t gk_obj_str_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    if (op == GK_BINARY_OP_MODULO) {
        return gk_obj_str_modulo_format(lhs, rhs);
    }
    if (op == GK_BINARY_OP_MULTIPLY || op == GK_BINARY_OP_REVERSE_MULTIPLY) {
        return str_repeat(lhs, rhs);
    }
    const gk_obj_type_t *lhs_type = operand_type(lhs);
    size_t lhs_len, rhs_len;
    const uint8_t *lhs_data = str_data_len(lhs, &lhs_len);
    const uint8_t *rhs_data;
    const gk_obj_type_t *rhs_type = operand_type(rhs);
    if (rhs_type == lhs_type) {
        rhs_data = str_data_len(rhs, &rhs_len);
    } else if (lhs_type == &gk_type_bytes && !gk_obj_is_str(rhs)) {
        gk_buffer_info_t info;
        if (!gk_get_buffer(rhs, &info, GK_BUFFER_READ)) {
            return GK_OBJ_NULL;
        }
        rhs_data = static_cast<const uint8_t *>(info.buf);
        rhs_len = info.len;
    } else if (op == GK_BINARY_OP_CONTAINS) {
        // Text is not searched for in bytes, nor bytes in text.
        bad_implicit_conversion(rhs);
    } else {
        return GK_OBJ_NULL;
    }

    switch (op) {
        case GK_BINARY_OP_ADD:
        case GK_BINARY_OP_INPLACE_ADD: {
            if (lhs_len == 0 && rhs_type == lhs_type) {
                return rhs;
            }
            if (rhs_len == 0) {
                return lhs;
            }
            size_t total = lhs_len + rhs_len;
            if (total < lhs_len || total == SIZE_MAX) {
                m_malloc_fail(SIZE_MAX);
            }
            // Both halves of a `str` are valid text; the result needs no
            // interned lookup since only builders and explicit requests intern.
            if (lhs_type == &gk_type_str && !gk_obj_is_qstr(lhs)
                && (op == GK_BINARY_OP_INPLACE_ADD || spare_log2(gk_obj_cast<gk_obj_str_t>(lhs)) != 0)) {
                gk_obj_t o = spare_add(gk_obj_cast<gk_obj_str_t>(lhs), rhs_data, rhs_len, total);
                if (o != GK_OBJ_NULL) {
                    return o;
                }
            }
            result_t r;
            result_init(&r, lhs_type, total, false);
            memcpy(r.data, lhs_data, lhs_len);
            memcpy(r.data + lhs_len, rhs_data, rhs_len);
            return result_finish(&r);
        }
        case GK_BINARY_OP_CONTAINS:
            return gk_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case GK_BINARY_OP_EQUAL:
            if (rhs_type == lhs_type) {
                return gk_obj_new_bool(gk_obj_str_equal(lhs, rhs));
            }
            return gk_obj_new_bool(lhs_len == rhs_len && memcmp(lhs_data, rhs_data, lhs_len) == 0);
        case GK_BINARY_OP_LESS:
            return gk_obj_new_bool(compare_bytes(lhs_data, lhs_len, rhs_data, rhs_len) < 0);
        case GK_BINARY_OP_LESS_EQUAL:
            return gk_obj_new_bool(compare_bytes(lhs_data, lhs_len, rhs_data, rhs_len) <= 0);
        case GK_BINARY_OP_MORE:
            return gk_obj_new_bool(compare_bytes(lhs_data, lhs_len, rhs_data, rhs_len) > 0);
        case GK_BINARY_OP_MORE_EQUAL:
            return gk_obj_new_bool(compare_bytes(lhs_data, lhs_len, rhs_data, rhs_len) >= 0);
        default:
            return GK_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscripts, iteration and the buffer of `bytes`.

namespace {

gk_obj_t bytes_subscr(gk_obj_t self, gk_obj_t index, gk_obj_t value) {
    // The sentinel marks a read. Any other value is a store or a delete, which is reported as
    // unsupported.
    if (value != GK_OBJ_SENTINEL) {
        return GK_OBJ_NULL; // immutable
    }
    const gk_obj_type_t *type = gk_obj_get_type(self);
    size_t len;
    const uint8_t *data = str_data_len(self, &len);
    if (gk_obj_is_type(index, &gk_type_slice)) {
        gk_bound_slice_t bound;
        if (!gk_seq_get_fast_slice_indexes(len, index, &bound)) {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // The slice is copied into an object of the receiver's type, so it does not keep the
        // larger original alive.
        return new_of_type_valid(type, data + bound.start, static_cast<size_t>(bound.stop - bound.start));
    }
    size_t i = gk_get_index(type, len, index, false);
    // A single index gives the byte as an integer: b"A"[0] is 65, not a `bytes` of length 1.
    return GK_OBJ_NEW_SMALL_INT(data[i]);
}

// An iterator over a string: the string and the byte offset of the next item.
struct str_iter_t {
    gk_obj_base_t base;
    // The string is held as an object and its data looked up again at each step. This reference
    // keeps the string alive for as long as the iterator is.
    gk_obj_t str;
    size_t cur;
};
// The iterator may be built in a buffer supplied by the caller, so a new field that makes it too
// large must fail at compile time.
static_assert(sizeof(str_iter_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t bytes_it_iternext(gk_obj_t self_in) {
    str_iter_t *self = gk_obj_cast<str_iter_t>(self_in);
    size_t len;
    const uint8_t *data = str_data_len(self->str, &len);
    if (self->cur >= len) {
        return GK_OBJ_STOP_ITERATION;
    }
    return GK_OBJ_NEW_SMALL_INT(data[self->cur++]);
}

gk_obj_t str_it_iternext(gk_obj_t self_in) {
    str_iter_t *self = gk_obj_cast<str_iter_t>(self_in);
    size_t len;
    const uint8_t *data = str_data_len(self->str, &len);
    if (self->cur >= len) {
        return GK_OBJ_STOP_ITERATION;
    }
    const uint8_t *p = data + self->cur;
    const uint8_t *next = utf8_next_char(p);
    // `cur` is a byte offset and advances by the whole character, from 1 to 4 bytes, so it stays
    // on a character boundary and p is a valid start at the next call.
    self->cur = static_cast<size_t>(next - data);
    // Each item is interned, so a character that occurs many times does not need a new string
    // object every time.
    return gk_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), static_cast<size_t>(next - p));
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_bytes_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, bytes_it_iternext);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_str_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, str_it_iternext);

gk_obj_t new_str_iter(const gk_obj_type_t *it_type, gk_obj_t str, gk_obj_iter_buf_t *iter_buf) {
    // A caller's buffer saves a heap allocation, and the iterator must then not be used beyond
    // that buffer's lifetime. The type is set for both cases, as the buffer arrives without one.
    str_iter_t *it = iter_buf != nullptr ? reinterpret_cast<str_iter_t *>(iter_buf) : gk_obj_malloc(str_iter_t, it_type);
    it->base.type = it_type;
    it->str = str;
    it->cur = 0;
    return GK_OBJ_FROM_PTR(it);
}

gk_obj_t bytes_getiter(gk_obj_t self, gk_obj_iter_buf_t *iter_buf) {
    return new_str_iter(&gk_type_bytes_it, self, iter_buf);
}

int str_get_buffer(gk_obj_t self, gk_buffer_info_t *info, gk_uint_t flags) {
    if (flags & GK_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    spare_check_nul(self);
    info->buf = const_cast<uint8_t *>(str_data_len(self, &len));
    info->len = len;
    info->typecode = 'B';
    return 0;
}

} // namespace

gk_obj_t gk_obj_str_getiter(gk_obj_t self, gk_obj_iter_buf_t *iter_buf) {
    return new_str_iter(&gk_type_str_it, self, iter_buf);
}

// ---------------------------------------------------------------------------
// Methods. args[0] is the receiver; its type decides the result's type.

namespace {

// A receiver taken apart once for a method. The data is borrowed from the object, so it must not
// be used after the object is gone or its storage has changed.
struct self_t {
    const gk_obj_type_t *type;
    const uint8_t *data;
    size_t len;
};

inline self_t get_self(gk_obj_t o) {
    self_t s;
    s.type = gk_obj_get_type(o);
    s.data = str_data_len(o, &s.len);
    return s;
}

inline bool is_str(const self_t &s) { return s.type == &gk_type_str; }

// A receiver or argument given back unchanged. A bytearray result is always
// a new object: the caller may change it, and must not change the original.
gk_obj_t unchanged(const self_t &self, gk_obj_t o) {
    if (!is_bytearray_type(self.type)) {
        return o;
    }
    size_t len;
    const uint8_t *data = arg_data_len(o, &len);
    return gk_obj_new_bytearray(len, data);
}

// The data of a method argument that must have the receiver's kind.
const uint8_t *get_arg(const self_t &self, gk_obj_t arg, size_t *len) {
    // The kind check runs before the data is read, so get_arg also guards against arguments that
    // are not strings at all.
    str_check_arg_type(self.type, arg);
    return arg_data_len(arg, len);
}

// The byte position of a start/end argument (None = the default); character
// positions for `str`.
const uint8_t *bound_arg(const self_t &self, gk_obj_t arg, const uint8_t *dflt) {
    if (arg == gk_const_none) {
        return dflt;
    }
    // For `str` the argument counts characters and has to be converted by walking the text. For
    // byte types it is an offset that can be added directly.
    if (is_str(self)) {
        return str_index_to_ptr(self.type, self.data, self.len, arg, true);
    }
    return self.data + gk_get_index(self.type, self.len, arg, true);
}

// [start, end) from optional args[first] and args[first + 1]; false when the
// end precedes the start.
bool range_args(const self_t &self, size_t n_args, const gk_obj_t *args, size_t first, const uint8_t **start, const uint8_t **end) {
    *start = self.data;
    *end = self.data + self.len;
    if (n_args > first) {
        *start = bound_arg(self, args[first], self.data);
    }
    if (n_args > first + 1) {
        *end = bound_arg(self, args[first + 1], self.data + self.len);
    }
    // The callers treat a false result differently: the finders report no match, count gives 0,
    // and str_affix collapses the range to its start.
    return *end >= *start;
}

// Serves find, rfind, index and rindex: the direction picks the first or last match, and is_index
// picks an exception over -1 when nothing is found.
gk_obj_t str_finder(size_t n_args, const gk_obj_t *args, int direction, bool is_index) {
    self_t self = get_self(args[0]);
    size_t sub_len;
    const uint8_t *sub = get_arg(self, args[1], &sub_len);
    const uint8_t *start, *end;
    const uint8_t *p = nullptr;
    if (range_args(self, n_args, args, 2, &start, &end)) {
        p = find_subbytes(start, static_cast<size_t>(end - start), sub, sub_len, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            gk_raise_ValueError(GK_ERROR_TEXT("substring not found"));
        }
        return GK_OBJ_NEW_SMALL_INT(-1);
    }
    if (is_str(self)) {
        // The position is measured from the start of the whole string, not of the searched range,
        // and in characters: a match at byte 2 after one two-byte character is index 1. "abcabc"
        // searched for "a" from 1 gives 3.
        return GK_OBJ_NEW_SMALL_INT(utf8_ptr_to_index(self.data, p));
    }
    return GK_OBJ_NEW_SMALL_INT(p - self.data);
}

gk_obj_t str_find(size_t n_args, const gk_obj_t *args) { return str_finder(n_args, args, 1, false); }
gk_obj_t str_rfind(size_t n_args, const gk_obj_t *args) { return str_finder(n_args, args, -1, false); }
gk_obj_t str_index(size_t n_args, const gk_obj_t *args) { return str_finder(n_args, args, 1, true); }
gk_obj_t str_rindex(size_t n_args, const gk_obj_t *args) { return str_finder(n_args, args, -1, true); }

gk_obj_t str_count(size_t n_args, const gk_obj_t *args) {
    self_t self = get_self(args[0]);
    size_t sub_len;
    const uint8_t *sub = get_arg(self, args[1], &sub_len);
    const uint8_t *start, *end;
    if (!range_args(self, n_args, args, 2, &start, &end)) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    size_t range = static_cast<size_t>(end - start);
    if (sub_len == 0) {
        return GK_OBJ_NEW_SMALL_INT((is_str(self) ? utf8_charlen(start, range) : range) + 1);
    }
    // Non-overlapping matches from the left. In valid UTF-8 a match of a
    // `str` always starts at a character (the needle starts with a lead
    // byte), so the byte search finds the same ones as a walk by characters.
    size_t n = 0;
    const uint8_t *p = start;
    for (;;) {
        const uint8_t *q = find_subbytes(p, static_cast<size_t>(end - p), sub, sub_len, 1);
        if (q == nullptr) {
            return GK_OBJ_NEW_SMALL_INT(n);
        }
        n++;
        p = q + sub_len;
    }
}

bool affix_matches(const self_t &self, gk_obj_t affix, const uint8_t *start, const uint8_t *end, bool at_end) {
    size_t n;
    const uint8_t *d = get_arg(self, affix, &n);
    size_t width = static_cast<size_t>(end - start);
    // Checked first because end - n would otherwise point before the start of the range.
    if (n > width) {
        return false;
    }
    return memcmp(at_end ? end - n : start, d, n) == 0;
}

gk_obj_t str_affix(size_t n_args, const gk_obj_t *args, bool at_end) {
    self_t self = get_self(args[0]);
    const uint8_t *start = self.data;
    const uint8_t *end = self.data + self.len;
    if (n_args > 2 && !range_args(self, n_args, args, 2, &start, &end)) {
        end = start; // a negative width counts as 0
    }
    if (gk_obj_is_type(args[1], &gk_type_tuple)) {
        size_t n;
        gk_obj_t *items;
        gk_obj_tuple_get(args[1], &n, &items);
        // The tuple is tried in order and the first match ends the loop, so the types of later
        // items are not checked in that case.
        for (size_t i = 0; i < n; i++) {
            if (affix_matches(self, items[i], start, end, at_end)) {
                return gk_const_true;
            }
        }
        return gk_const_false;
    }
    return gk_obj_new_bool(affix_matches(self, args[1], start, end, at_end));
}

gk_obj_t str_startswith(size_t n_args, const gk_obj_t *args) { return str_affix(n_args, args, false); }
gk_obj_t str_endswith(size_t n_args, const gk_obj_t *args) { return str_affix(n_args, args, true); }

enum class strip_side { left, right, both };

// True if the character (or byte) at p is one of `chars`. For a `str` the
// whole character must occur in `chars`, so stripping never splits one.
inline bool in_strip_set(const self_t &self, const uint8_t *p, const uint8_t *chars, size_t chars_len) {
    if (chars == reinterpret_cast<const uint8_t *>(whitespace_bytes)) {
        // The default set, tested without a search: space and \t to \r.
        return *p == ' ' || (*p >= '\t' && *p <= '\r');
    }
    if (!is_str(self) || *p < 0x80) {
        return memchr(chars, *p, chars_len) != nullptr;
    }
    size_t n = static_cast<size_t>(utf8_next_char(p) - p);
    return find_subbytes(chars, chars_len, p, n, 1) != nullptr;
}

gk_obj_t str_strip_helper(size_t n_args, const gk_obj_t *args, strip_side side) {
    self_t self = get_self(args[0]);
    const uint8_t *chars = reinterpret_cast<const uint8_t *>(whitespace_bytes);
    size_t chars_len = sizeof(whitespace_bytes) - 1;
    if (n_args > 1 && args[1] != gk_const_none) {
        chars = get_arg(self, args[1], &chars_len);
    }
    const uint8_t *start = self.data;
    const uint8_t *end = self.data + self.len;
    if (side != strip_side::right) {
        while (start < end && in_strip_set(self, start, chars, chars_len)) {
            start = is_str(self) ? utf8_next_char(start) : start + 1;
        }
    }
    if (side != strip_side::left) {
        while (end > start) {
            const uint8_t *prev = is_str(self) ? utf8_prev_char(end) : end - 1;
            if (!in_strip_set(self, prev, chars, chars_len)) {
                break;
            }
            end = prev;
        }
    }
    if (start == self.data && end == self.data + self.len) {
        return unchanged(self, args[0]);
    }
    return new_of_type_valid(self.type, start, static_cast<size_t>(end - start));
}

gk_obj_t str_strip(size_t n_args, const gk_obj_t *args) { return str_strip_helper(n_args, args, strip_side::both); }
gk_obj_t str_lstrip(size_t n_args, const gk_obj_t *args) { return str_strip_helper(n_args, args, strip_side::left); }
gk_obj_t str_rstrip(size_t n_args, const gk_obj_t *args) { return str_strip_helper(n_args, args, strip_side::right); }

// unichar_isspace for one byte (space and \t to \r), without the call.
inline bool is_space_byte(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

gk_int_t maxsplit_arg(size_t n_args, const gk_obj_t *args) {
    // A negative count means no limit. The split loops only count down positive values, so -1
    // never reaches the 0 that stops them.
    return n_args > 2 ? gk_obj_get_int(args[2]) : -1;
}

// The pieces of a split, from the left, each handed to piece(start, stop):
// by runs of whitespace when sep is null, else by sep.
template <typename Piece>
void split_pieces(const uint8_t *p, const uint8_t *end, const uint8_t *sep, size_t sep_len, gk_int_t splits,
                  Piece piece) {
    if (sep == nullptr) {
        while (p < end && is_space_byte(*p)) {
            p++;
        }
        while (p < end) {
            if (splits == 0) {
                piece(p, end);
                return;
            }
            const uint8_t *q = p;
            while (q < end && !is_space_byte(*q)) {
                q++;
            }
            piece(p, q);
            if (splits > 0) {
                splits--;
            }
            p = q;
            while (p < end && is_space_byte(*p)) {
                p++;
            }
        }
        return;
    }
    for (;;) {
        const uint8_t *q = splits == 0 ? nullptr : find_subbytes(p, static_cast<size_t>(end - p), sep, sep_len, 1);
        if (q == nullptr) {
            piece(p, end);
            return;
        }
        piece(p, q);
        if (splits > 0) {
            splits--;
        }
        p = q + sep_len;
    }
}

gk_obj_t str_split(size_t n_args, const gk_obj_t *args) {
    self_t self = get_self(args[0]);
    gk_int_t splits = maxsplit_arg(n_args, args);
    size_t sep_len = 0;
    const uint8_t *sep = nullptr;
    if (n_args >= 2 && args[1] != gk_const_none) {
        sep = get_arg(self, args[1], &sep_len);
        if (sep_len == 0) {
            gk_raise_ValueError(GK_ERROR_TEXT("empty separator"));
        }
    }
    const uint8_t *end = self.data + self.len;
    // A shorter text is split in one pass appending to the list, which costs
    // less than a second scan. A long one is split in two: the first counts
    // the pieces, the second makes them into a list made at that size, so
    // the list never grows (nor needs its old and new arrays at once, which
    // for thousands of pieces are large blocks in a small heap).
    constexpr size_t ONE_PASS_MAX = 16384;
    if (self.len <= ONE_PASS_MAX) {
        gk_obj_t result = gk_obj_new_list(0, nullptr);
        split_pieces(self.data, end, sep, sep_len, splits, [&](const uint8_t *start, const uint8_t *stop) {
            gk_obj_list_append(result, new_of_type_valid(self.type, start, static_cast<size_t>(stop - start)));
        });
        return result;
    }
    size_t n_items = 0;
    split_pieces(self.data, end, sep, sep_len, splits, [&](const uint8_t *, const uint8_t *) { n_items++; });
    gk_obj_t result = gk_obj_new_list(n_items, nullptr);
    gk_obj_t *items;
    size_t len;
    gk_obj_list_get(result, &len, &items);
    size_t count = 0;
    split_pieces(self.data, end, sep, sep_len, splits, [&](const uint8_t *start, const uint8_t *stop) {
        // The count bounds the stores even if a finaliser run by an
        // allocation changed a bytearray being split.
        if (count < n_items) {
            items[count++] = new_of_type_valid(self.type, start, static_cast<size_t>(stop - start));
        }
    });
    if (count < n_items) {
        gk_obj_list_set_len(result, count);
    }
    return result;
}

gk_obj_t str_rsplit(size_t n_args, const gk_obj_t *args) {
    gk_int_t splits = maxsplit_arg(n_args, args);
    // Without a limit both directions find the same pieces for ordinary separators, so the simpler
    // forward split does the work. A limit of 0 or more also proves that args[1] exists.
    if (splits < 0) {
        return str_split(n_args, args);
    }
    self_t self = get_self(args[0]);
    if (args[1] == gk_const_none) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("rsplit(None,n)"));
    }
    size_t sep_len;
    const uint8_t *sep = get_arg(self, args[1], &sep_len);
    if (sep_len == 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("empty separator"));
    }
    // Collect the pieces from the right, then reverse them in place.
    gk_obj_t result = gk_obj_new_list(0, nullptr);
    const uint8_t *end = self.data + self.len;
    for (;;) {
        // The search covers only the text before the last separator found. "a,b,c" with one split
        // first yields "c", then "a,b" as the remainder, and the reversal below puts them in
        // order.
        const uint8_t *q = splits == 0 ? nullptr : find_subbytes(self.data, static_cast<size_t>(end - self.data), sep, sep_len, -1);
        if (q == nullptr) {
            gk_obj_list_append(result, new_of_type_valid(self.type, self.data, static_cast<size_t>(end - self.data)));
            break;
        }
        gk_obj_list_append(result, new_of_type_valid(self.type, q + sep_len, static_cast<size_t>(end - q - sep_len)));
        splits--;
        end = q;
    }
    size_t n;
    gk_obj_t *items;
    gk_obj_list_get(result, &n, &items);
    // Swapping the ends for n / 2 steps is enough; with an odd count the middle piece stays where
    // it is.
    for (size_t i = 0; i < n / 2; i++) {
        gk_obj_t t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
    return result;
}

gk_obj_t str_splitlines(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    if (n_args > 2) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2, (int)n_args);
    }
    gk_obj_t keepends_obj = n_args > 1 ? args[1] : gk_const_false;
    if (kw_args != nullptr && kw_args->used > 0) {
        gk_map_elem_t *elem = gk_map_lookup(kw_args, GK_OBJ_NEW_QSTR(GK_QSTR_keepends), GK_MAP_LOOKUP);
        // Anything but a lone `keepends` keyword leads to the scan, which finds the offending key
        // and raises. A `keepends` given both by position and by keyword is refused there too.
        if (elem == nullptr || kw_args->used > 1 || n_args > 1) {
            for (size_t i = 0; i < kw_args->alloc; i++) {
                gk_obj_t key = kw_args->table[i].key;
                // Null and the sentinel mark table slots without a live key, so they are skipped.
                if (key != GK_OBJ_NULL && key != GK_OBJ_SENTINEL && (key != GK_OBJ_NEW_QSTR(GK_QSTR_keepends) || n_args > 1)) {
                    gk_raise_TypeError_varg(GK_ERROR_TEXT("unexpected keyword argument '%q'"), gk_obj_str_get_qstr(key));
                }
            }
        }
        keepends_obj = elem->value;
    }
    bool keepends = gk_obj_is_true(keepends_obj);
    self_t self = get_self(args[0]);
    gk_obj_t result = gk_obj_new_list(0, nullptr);
    const uint8_t *p = self.data;
    const uint8_t *end = self.data + self.len;
    while (p < end) {
        const uint8_t *q = p;
        while (q < end && *q != '\n' && *q != '\r') {
            q++;
        }
        const uint8_t *next = q;
        if (q < end) {
            // A carriage return followed by a newline is one line end of 2 bytes. The bounds test
            // comes before q[1] is read.
            next = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
        }
        const uint8_t *item_end = keepends ? next : q;
        // The loop runs only while text is left, so a final line end adds no empty item: "a\nb\n"
        // gives two lines.
        gk_obj_list_append(result, new_of_type_valid(self.type, p, static_cast<size_t>(item_end - p)));
        p = next;
    }
    return result;
}

gk_obj_t str_join(gk_obj_t self_in, gk_obj_t arg) {
    self_t self = get_self(self_in);
    gk_obj_t seq = arg;
    if (!gk_obj_is_type(arg, &gk_type_list) && !gk_obj_is_type(arg, &gk_type_tuple)) {
        seq = gk_obj_new_list(0, nullptr);
        gk_obj_iter_buf_t iter_buf;
        gk_obj_t iterable = gk_getiter(arg, &iter_buf);
        gk_obj_t item;
        while ((item = gk_iternext(iterable)) != GK_OBJ_STOP_ITERATION) {
            gk_obj_list_append(seq, item);
        }
    }
    size_t n;
    gk_obj_t *items;
    gk_obj_get_array(seq, &n, &items);
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        const gk_obj_type_t *t = gk_obj_get_type(items[i]);
        if (!(t == self.type || (is_bytes_kind(self.type) && is_bytes_kind(t)))) {
            gk_raise_TypeError(GK_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t len;
        arg_data_len(items[i], &len);
        if (__builtin_add_overflow(total, len, &total) || (i > 0 && __builtin_add_overflow(total, self.len, &total))) {
            m_malloc_fail(SIZE_MAX);
        }
    }
    if (total == SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    result_t r;
    result_init(&r, self.type, total, true);
    uint8_t *out = r.data;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out, self.data, self.len);
            out += self.len;
        }
        size_t len;
        const uint8_t *d = arg_data_len(items[i], &len);
        memcpy(out, d, len);
        out += len;
    }
    return result_finish(&r);
}

gk_obj_t str_replace(size_t n_args, const gk_obj_t *args) {
    self_t self = get_self(args[0]);
    gk_int_t max_rep = n_args > 3 ? gk_obj_get_int(args[3]) : -1;
    if (max_rep == 0) {
        return unchanged(self, args[0]);
    }
    size_t old_len, new_len;
    const uint8_t *old_data = get_arg(self, args[1], &old_len);
    const uint8_t *new_data = get_arg(self, args[2], &new_len);
    if (old_len > self.len) {
        return unchanged(self, args[0]);
    }
    const uint8_t *end = self.data + self.len;
    // Pass 1 measures, pass 2 copies into one allocation.
    result_t r;
    size_t total = 0;
    uint8_t *out = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        size_t replaced = 0;
        const uint8_t *p = self.data;
        const uint8_t *copied = self.data;
        auto emit = [&](const uint8_t *d, size_t n) {
            if (pass == 0) {
                if (__builtin_add_overflow(total, n, &total)) {
                    m_malloc_fail(SIZE_MAX);
                }
            } else {
                memcpy(out, d, n);
                out += n;
            }
        };
        if (old_len == 0) {
            // Insert before the first character and after every one (for
            // `str` after every character, never inside one).
            for (;;) {
                if (max_rep >= 0 && replaced == static_cast<size_t>(max_rep)) {
                    break;
                }
                emit(copied, static_cast<size_t>(p - copied));
                copied = p;
                emit(new_data, new_len);
                replaced++;
                if (p >= end) {
                    break;
                }
                p = is_str(self) ? utf8_next_char(p) : p + 1;
            }
        } else {
            while (max_rep < 0 || replaced < static_cast<size_t>(max_rep)) {
                const uint8_t *q = find_subbytes(p, static_cast<size_t>(end - p), old_data, old_len, 1);
                if (q == nullptr) {
                    break;
                }
                emit(copied, static_cast<size_t>(q - copied));
                emit(new_data, new_len);
                replaced++;
                p = q + old_len;
                copied = p;
            }
        }
        if (replaced == 0) {
            return unchanged(self, args[0]);
        }
        emit(copied, static_cast<size_t>(end - copied));
        if (pass == 0) {
            if (total == SIZE_MAX) {
                m_malloc_fail(SIZE_MAX);
            }
            result_init(&r, self.type, total, true);
            out = r.data;
        }
    }
    return result_finish(&r);
}

// The separator argument as an object of the receiver's type.
gk_obj_t sep_as_self_type(const self_t &self, gk_obj_t sep, const uint8_t *data, size_t len) {
    if (gk_obj_get_type(sep) == self.type) {
        return unchanged(self, sep);
    }
    return new_of_type_valid(self.type, data, len);
}

gk_obj_t str_partitioner(gk_obj_t self_in, gk_obj_t arg, int direction) {
    self_t self = get_self(self_in);
    size_t sep_len;
    const uint8_t *sep = get_arg(self, arg, &sep_len);
    if (sep_len == 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("empty separator"));
    }
    const uint8_t *p = find_subbytes(self.data, self.len, sep, sep_len, direction);
    gk_obj_t items[3];
    if (p == nullptr) {
        // Three distinct objects: two bytearrays must not be one.
        for (gk_obj_t &item : items) {
            item = empty_of_type(self.type);
        }
        items[direction > 0 ? 0 : 2] = unchanged(self, self_in);
    } else {
        items[0] = new_of_type_valid(self.type, self.data, static_cast<size_t>(p - self.data));
        items[1] = sep_as_self_type(self, arg, sep, sep_len);
        const uint8_t *after = p + sep_len;
        items[2] = new_of_type_valid(self.type, after, static_cast<size_t>(self.data + self.len - after));
    }
    return gk_obj_new_tuple(3, items);
}

gk_obj_t str_partition(gk_obj_t self_in, gk_obj_t arg) { return str_partitioner(self_in, arg, 1); }
gk_obj_t str_rpartition(gk_obj_t self_in, gk_obj_t arg) { return str_partitioner(self_in, arg, -1); }

gk_obj_t str_center(gk_obj_t self_in, gk_obj_t width_in) {
    self_t self = get_self(self_in);
    gk_int_t width = gk_obj_get_int(width_in);
    if (width <= 0 || static_cast<size_t>(width) <= self.len) {
        return unchanged(self, self_in);
    }
    result_t r;
    result_init(&r, self.type, static_cast<size_t>(width), true);
    memset(r.data, ' ', static_cast<size_t>(width));
    memcpy(r.data + (static_cast<size_t>(width) - self.len) / 2, self.data, self.len);
    return result_finish(&r);
}

// ASCII case mapping (as unichar_tolower and unichar_toupper, byte by byte
// without a call): the letters from `from` to `from` + 25 move by `shift`,
// every other byte (UTF-8 sequences included) stays.
gk_obj_t str_case(gk_obj_t self_in, uint8_t from, int shift) {
    self_t self = get_self(self_in);
    result_t r;
    result_init(&r, self.type, self.len, true);
    for (size_t i = 0; i < self.len; i++) {
        uint8_t b = self.data[i];
        r.data[i] = static_cast<uint8_t>(static_cast<unsigned>(b - from) < 26u ? b + shift : b);
    }
    return result_finish(&r);
}

gk_obj_t str_lower(gk_obj_t self_in) { return str_case(self_in, 'A', 32); }
gk_obj_t str_upper(gk_obj_t self_in) { return str_case(self_in, 'a', -32); }

gk_obj_t str_all_in_class(gk_obj_t self_in, bool (*test)(unichar)) {
    self_t self = get_self(self_in);
    // The loop would accept empty text because no byte fails the test, so that case is answered
    // with False here.
    if (self.len == 0) {
        return gk_const_false;
    }
    for (size_t i = 0; i < self.len; i++) {
        if (!test(self.data[i])) {
            return gk_const_false;
        }
    }
    return gk_const_true;
}

gk_obj_t str_isspace(gk_obj_t self_in) { return str_all_in_class(self_in, unichar_isspace); }
gk_obj_t str_isalpha(gk_obj_t self_in) { return str_all_in_class(self_in, unichar_isalpha); }
gk_obj_t str_isdigit(gk_obj_t self_in) { return str_all_in_class(self_in, unichar_isdigit); }

// At least one ASCII letter, and every letter passes `test`.
gk_obj_t str_letters_are(gk_obj_t self_in, bool (*test)(unichar)) {
    self_t self = get_self(self_in);
    bool any_letter = false;
    for (size_t i = 0; i < self.len; i++) {
        // Bytes that are not letters are ignored: "A1" counts as upper case, while "1" alone does
        // not, because no letter was seen.
        if (unichar_isalpha(self.data[i])) {
            if (!test(self.data[i])) {
                return gk_const_false;
            }
            any_letter = true;
        }
    }
    return gk_obj_new_bool(any_letter);
}

gk_obj_t str_isupper(gk_obj_t self_in) { return str_letters_are(self_in, unichar_isupper); }
gk_obj_t str_islower(gk_obj_t self_in) { return str_letters_are(self_in, unichar_islower); }

gk_obj_t str_format(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    self_t self = get_self(args[0]);
    // args[0] is the template itself, so the values to be formatted start one later and number one
    // less.
    return gk_obj_str_format(self.type, reinterpret_cast<const char *>(self.data), self.len, n_args - 1, args + 1, kw_args);
}

// encode and decode are the constructors with "utf-8" as the default encoding.
gk_obj_t str_convert(const gk_obj_type_t *target, size_t n_args, const gk_obj_t *args) {
    gk_obj_t conv_args[3] = {args[0], GK_OBJ_NEW_QSTR(GK_QSTR_utf_hyphen_8), GK_OBJ_NULL};
    for (size_t i = 1; i < n_args; i++) {
        conv_args[i] = args[i];
    }
    // Without arguments the count is raised to 2 so that the constructor sees the default
    // encoding. bytes_make_new refuses text with fewer than 2 arguments, and str_make_new would
    // print the bytes instead of decoding them.
    size_t n = n_args < 2 ? 2 : n_args;
    if (target == &gk_type_bytes) {
        return bytes_make_new(target, n, 0, conv_args);
    }
    return str_make_new(target, n, 0, conv_args);
}

gk_obj_t str_encode(size_t n_args, const gk_obj_t *args) { return str_convert(&gk_type_bytes, n_args, args); }
gk_obj_t bytes_decode(size_t n_args, const gk_obj_t *args) { return str_convert(&gk_type_str, n_args, args); }

} // namespace

gk_obj_t gk_obj_bytes_hex(const gk_obj_type_t *type, size_t n_args, const gk_obj_t *args) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[0], &info, GK_BUFFER_READ);
    const uint8_t *data = static_cast<const uint8_t *>(info.buf);
    // The separator is the first character of `sep`, whole.
    const uint8_t *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        str_check_arg_type(&gk_type_str, args[1]); // the result is text
        size_t len;
        sep = str_data_len(args[1], &len);
        if (len > 0) {
            sep_len = static_cast<size_t>(utf8_next_char(sep) - sep);
        }
    }
    if (info.len == 0) {
        return type == &gk_type_str ? empty_str : GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
    }
    size_t total = m_mul_size(info.len, 2 + sep_len) - sep_len;
    result_t r;
    result_init(&r, type, total, true);
    uint8_t *out = r.data;
    for (size_t i = 0; i < info.len; i++) {
        if (i > 0 && sep_len > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        *out++ = hex_digits[data[i] >> 4];
        *out++ = hex_digits[data[i] & 0xf];
    }
    return result_finish(&r);
}

gk_obj_t gk_obj_bytes_fromhex(const gk_obj_type_t *type, gk_obj_t text) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(text, &info, GK_BUFFER_READ);
    const uint8_t *p = static_cast<const uint8_t *>(info.buf);
    const uint8_t *end = p + info.len;
    // At most one byte per two characters: written in place, then the
    // length set.
    vstr_t vstr;
    vstr_init_len(&vstr, info.len / 2);
    uint8_t *out = reinterpret_cast<uint8_t *>(vstr.buf);
    size_t written = 0;
    while (p < end) {
        uint8_t high = hex_value[p[0]];
        if (high == NOT_HEX && unichar_isspace(*p)) {
            p++;
            continue;
        }
        uint8_t low = end - p < 2 ? NOT_HEX : hex_value[p[1]];
        if (high == NOT_HEX || low == NOT_HEX) {
            gk_raise_ValueError(GK_ERROR_TEXT("non-hex digit"));
        }
        out[written++] = uint8_t(high << 4 | low);
        p += 2;
    }
    vstr.len = written;
    return gk_obj_new_str_type_from_vstr(type, &vstr);
}

namespace {

gk_obj_t bytes_hex(size_t n_args, const gk_obj_t *args) {
    return gk_obj_bytes_hex(&gk_type_str, n_args, args);
}

gk_obj_t bytes_fromhex(gk_obj_t type_in, gk_obj_t text) {
    return gk_obj_bytes_fromhex(static_cast<const gk_obj_type_t *>(GK_OBJ_TO_PTR(type_in)), text);
}

GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);
GK_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);
GK_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);
GK_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, str_format);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);
GK_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
GK_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);
GK_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);
GK_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
GK_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);
GK_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
GK_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
GK_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
GK_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
GK_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);
GK_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);

} // namespace

GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_obj_bytes_hex_obj, 1, 2, bytes_hex);

// `classmethod` belongs to the class machinery. This weak, inert record (no
// slots, so the wrapper is a plain object) stands in until the real type is
// linked, which then replaces it.
extern const gk_obj_type_t gk_type_classmethod __attribute__((weak));
GK_DEFINE_CONST_OBJ_TYPE(gk_type_classmethod, GK_QSTR_classmethod, GK_TYPE_FLAG_NONE);

namespace {

// The class-method wrapper (same layout as the class machinery's record).
struct str_classmethod_t {
    gk_obj_base_t base;
    gk_obj_t fun;
};
// The wrapper makes fromhex a class method: bytes_fromhex expects a type as its first argument,
// not an instance.
const str_classmethod_t bytes_fromhex_obj = {{&gk_type_classmethod}, GK_OBJ_FROM_PTR(&bytes_fromhex_fun_obj)};

} // namespace

// Builds one table entry from a name and the address of its function record.
#define STR_METHOD(q, obj) {GK_ROM_QSTR(q), GK_ROM_PTR(&obj)}

// One table, four windows: see the header.
const gk_rom_map_elem_t gk_obj_str_locals_table[] = {
    STR_METHOD(GK_QSTR_append, gk_obj_array_append_obj),
    STR_METHOD(GK_QSTR_extend, gk_obj_array_extend_obj),
    STR_METHOD(GK_QSTR_hex, gk_obj_bytes_hex_obj),
    STR_METHOD(GK_QSTR_fromhex, bytes_fromhex_obj),
    STR_METHOD(GK_QSTR_decode, bytes_decode_obj),
    STR_METHOD(GK_QSTR_find, str_find_obj),
    STR_METHOD(GK_QSTR_rfind, str_rfind_obj),
    STR_METHOD(GK_QSTR_index, str_index_obj),
    STR_METHOD(GK_QSTR_rindex, str_rindex_obj),
    STR_METHOD(GK_QSTR_join, str_join_obj),
    STR_METHOD(GK_QSTR_split, str_split_obj),
    STR_METHOD(GK_QSTR_splitlines, str_splitlines_obj),
    STR_METHOD(GK_QSTR_rsplit, str_rsplit_obj),
    STR_METHOD(GK_QSTR_startswith, str_startswith_obj),
    STR_METHOD(GK_QSTR_endswith, str_endswith_obj),
    STR_METHOD(GK_QSTR_strip, str_strip_obj),
    STR_METHOD(GK_QSTR_lstrip, str_lstrip_obj),
    STR_METHOD(GK_QSTR_rstrip, str_rstrip_obj),
    STR_METHOD(GK_QSTR_format, str_format_obj),
    STR_METHOD(GK_QSTR_replace, str_replace_obj),
    STR_METHOD(GK_QSTR_count, str_count_obj),
    STR_METHOD(GK_QSTR_partition, str_partition_obj),
    STR_METHOD(GK_QSTR_rpartition, str_rpartition_obj),
    STR_METHOD(GK_QSTR_center, str_center_obj),
    STR_METHOD(GK_QSTR_lower, str_lower_obj),
    STR_METHOD(GK_QSTR_upper, str_upper_obj),
    STR_METHOD(GK_QSTR_isspace, str_isspace_obj),
    STR_METHOD(GK_QSTR_isalpha, str_isalpha_obj),
    STR_METHOD(GK_QSTR_isdigit, str_isdigit_obj),
    STR_METHOD(GK_QSTR_isupper, str_isupper_obj),
    STR_METHOD(GK_QSTR_islower, str_islower_obj),
    STR_METHOD(GK_QSTR_encode, str_encode_obj),
};
// Adding, removing or moving an entry shifts the windows. Updating this count alone is not enough;
// the start and size of each window must be checked as well.
static_assert(GK_ARRAY_SIZE(gk_obj_str_locals_table) == 32, "the four windows below index this table");

namespace {

// A window of `n` entries starting at 1-based entry `first`.
#define STR_WINDOW(first, n) \
    { \
        .all_keys_are_qstrs = 1, .is_fixed = 1, .is_ordered = 1, .used = (n), .alloc = (n), \
        .table = (gk_map_elem_t *)&gk_obj_str_locals_table[(first) - 1], \
    }

// Entries 6 to 32, from find to encode: the methods shared with the byte types, plus encode for
// text only.
const gk_obj_dict_t str_locals_dict = {{&gk_type_dict}, STR_WINDOW(6, 27)};
// Entries 3 to 31, from hex to islower. This leaves out append and extend, which need a changeable
// object, and encode.
const gk_obj_dict_t bytes_locals_dict = {{&gk_type_dict}, STR_WINDOW(3, 29)};

} // namespace

// Entries 1 and 2, append and extend.
const gk_obj_dict_t gk_obj_array_locals_dict = {{&gk_type_dict}, STR_WINDOW(1, 2)};
// Entries 1 to 31, which is the bytes window with append and extend in front.
const gk_obj_dict_t gk_obj_bytearray_locals_dict = {{&gk_type_dict}, STR_WINDOW(1, 31)};

GK_DEFINE_CONST_OBJ_TYPE(gk_type_str, GK_QSTR_str, GK_TYPE_FLAG_PRINT_JSON | GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, str_make_new,
    print, str_print,
    unary_op, str_unary_op,
    binary_op, gk_obj_str_binary_op,
    subscr, gk_obj_str_subscr,
    iter, gk_obj_str_getiter,
    buffer, str_get_buffer,
    locals_dict, &str_locals_dict);

// Differs from `str` in printing, indexing and iteration, which deal in single bytes rather than
// characters; the operators and the buffer function are shared.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_bytes, GK_QSTR_bytes, GK_TYPE_FLAG_PRINT_JSON | GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, bytes_make_new,
    print, bytes_print,
    binary_op, gk_obj_str_binary_op,
    subscr, bytes_subscr,
    iter, bytes_getiter,
    buffer, str_get_buffer,
    locals_dict, &bytes_locals_dict);
