// struct records: walking a format, sizing, packing and unpacking.
//
// Every call first compiles its format into a list of items (code, repeat
// count, element size and alignment) and the record's size and value count;
// every walk then runs over that list, so the text is parsed once per call,
// or not at all: the last short format compiled is kept (its text copied, so
// the cache holds no heap pointer) and a call with the same text copies its
// items. A call works on its own copy, so a conversion that runs user code
// which packs with another format cannot change the items under it.
//
// Compiling repeats the layout of shared_modules_struct_calcsize exactly: a
// value is aligned from the start of the record (native layout only) and 's'
// is never aligned; sizes add up in 64-bit arithmetic with overflow checks,
// so a huge repeat count gives a huge size (or OverflowError), never a
// wrapped small one. Every walk runs over a record already known to fit its
// buffer, and still checks each element against the record's end.
//
// Packing into a buffer converts every value first (conversion may run user
// code, such as __index__, which could resize or replace the buffer's
// storage) into a scratch array of bits, then fetches the buffer again,
// checks the record still fits and writes. So a failed call writes nothing,
// and no pointer into the buffer is held while user code runs.
#include "shared-bindings/struct/__init__.h"

#include <cstring>

#include "py/binary.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr uint64_t MAX_RECORD_SIZE = uint64_t(INT64_MAX);

struct format_t {
    const char *p;
    const char *end;
    char layout;
};

enum int_kind_t : uint8_t { NOT_INT, SIGNED_INT, UNSIGNED_INT };

struct item_t {
    uint64_t count;
    uint8_t size;  // of one element (1 for 's')
    uint8_t align;
    char code;
    int_kind_t int_kind;  // an integer code (not 'x'): small ints take a short path
};

// Formats of up to this many characters (so at most this many items) compile
// into a call's own array and may be kept in the cache; longer ones are
// counted first and compile there too when their items fit, else into a
// heap array.
constexpr size_t SHORT_FORMAT = 16;

struct compiled_t {
    uint64_t size;
    uint64_t n_values;
    item_t *items;
    size_t n_items;
    bool big_endian;
    item_t local[SHORT_FORMAT];
};

// The last short format compiled: its text and its compiled form.
struct cached_format_t {
    bool kept;  // false until a format is kept
    size_t text_len;
    char text[SHORT_FORMAT];
    uint64_t size;
    uint64_t n_values;
    size_t n_items;
    bool big_endian;
    item_t items[SHORT_FORMAT];
};

cached_format_t cached_format;

[[noreturn]] void raise_too_long() {
    gk_raise_OverflowError_varg(GK_ERROR_TEXT("total struct size too long"));
}

[[noreturn]] void raise_buffer_too_small() {
    gk_raise_RuntimeError(GK_ERROR_TEXT("Buffer too small"));
}

format_t format_start(const char *data, size_t len) {
    format_t f = {data, data + len, '@'};
    if (len > 0 && (*data == '<' || *data == '>' || *data == '!' || *data == '@' || *data == '=')) {
        f.layout = *data;
        f.p++;
    }
    return f;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The next item, or false at the end of the format.
bool format_next(format_t *f, item_t *item) {
    if (f->p == f->end) {
        return false;
    }
    uint64_t count = 1;
    if (is_digit(*f->p)) {
        count = 0;
        while (f->p < f->end && is_digit(*f->p)) {
            if (__builtin_mul_overflow(count, 10u, &count) ||
                __builtin_add_overflow(count, uint64_t(*f->p - '0'), &count)) {
                raise_too_long();
            }
            f->p++;
        }
    }
    char code = f->p < f->end ? *f->p++ : 0;
    // The type-code table also holds the bytearray storage code, which is
    // no format character; it refuses every other unknown code itself.
    if (f->layout == '=' || code == GK_BINARY_BYTEARRAY_TYPECODE) {
        gk_raise_ValueError(GK_ERROR_TEXT("bad typecode"));
    }
    item->code = code;
    item->count = count;
    item->int_kind = NOT_INT;
    if (code == 's') {
        item->size = 1;
        item->align = 1;
    } else {
        if (code != 'x' && gk_binary_is_int_code(code)) {
            item->int_kind = gk_binary_is_unsigned_code(code) ? UNSIGNED_INT : SIGNED_INT;
        }
        size_t align;
        item->size = uint8_t(gk_binary_get_size(f->layout, code, &align));
        item->align = uint8_t(align);
    }
    return true;
}

// Values the item takes: 's' one, 'x' none, the others one per element.
uint64_t item_values(const item_t &item) {
    return item.code == 's' ? 1 : item.code == 'x' ? 0 : item.count;
}

bool is_big_endian(char layout) {
    return layout == '>' || layout == '!';
}

// Parses the text, adding up the record's size and values into c, and
// stores its items in `items` (null: only counts them). A run of items of one
// code other than 's' is kept as one item ('ii' lays out as '2i': every
// element is aligned by itself), so a long format of repeated codes needs
// few items. Returns the number of items.
size_t compile_into(compiled_t *c, item_t *items, const char *data, size_t len) {
    format_t f = format_start(data, len);
    c->big_endian = is_big_endian(f.layout);
    c->size = 0;
    c->n_values = 0;
    size_t n_items = 0;
    item_t last = {};
    item_t item;
    while (format_next(&f, &item)) {
        if (item.code != 's' && item.count > 0) {
            c->size = GK_ALIGN_UP(c->size, uint64_t(item.align));
        }
        uint64_t bytes;
        if (__builtin_mul_overflow(item.count, uint64_t(item.size), &bytes) ||
            __builtin_add_overflow(c->size, bytes, &c->size) || c->size > MAX_RECORD_SIZE) {
            raise_too_long();
        }
        c->n_values += item_values(item);
        uint64_t merged;
        if (n_items > 0 && item.code == last.code && item.code != 's' &&
            !__builtin_add_overflow(last.count, item.count, &merged)) {
            last.count = merged;
        } else {
            last = item;
            n_items++;
        }
        if (items != nullptr) {
            items[n_items - 1] = last;
        }
    }
    return n_items;
}

// The format compiled into c: from the cache when its text is the last short
// format's, else parsed (and, when short, kept). Raises as calcsize does.
void compile(compiled_t *c, gk_obj_t format) {
    size_t len;
    const char *data = gk_obj_str_get_data(format, &len);
    cached_format_t &k = cached_format;
    if (k.kept && len == k.text_len && memcmp(data, k.text, len) == 0) {
        c->size = k.size;
        c->n_values = k.n_values;
        c->n_items = k.n_items;
        c->big_endian = k.big_endian;
        c->items = c->local;
        memcpy(c->local, k.items, k.n_items * sizeof(item_t));
        return;
    }
    c->items = c->local;
    if (len > SHORT_FORMAT) {
        // Counted first, so a long format takes room for its items alone.
        size_t n_items = compile_into(c, nullptr, data, len);
        if (n_items > SHORT_FORMAT) {
            c->items = m_new(item_t, n_items);
        }
    }
    c->n_items = compile_into(c, c->items, data, len);
    if (len <= SHORT_FORMAT) {
        k.kept = true;
        k.text_len = len;
        memcpy(k.text, data, len);
        k.size = c->size;
        k.n_values = c->n_values;
        k.n_items = c->n_items;
        k.big_endian = c->big_endian;
        memcpy(k.items, c->items, c->n_items * sizeof(item_t));
    }
}

// Frees a long format's heap items (a raise leaves them to the collector).
void compiled_done(compiled_t *c) {
    if (c->items != c->local) {
        m_free(c->items);
    }
}

void check_value_count(const compiled_t &c, size_t n_values) {
    // The record fits its buffer (or was allocated) by now, so the count
    // fits an int.
    if (n_values != c.n_values) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d"), GK_QSTR_values, int(c.n_values));
    }
}

// Calls element(item, pos) for every element of the record in order, with
// its byte position: once for an 's' item (count bytes), once per repeat
// for the other codes. Every element is checked to lie inside `size`.
template <typename F>
void walk_record(const compiled_t &c, size_t size, F element) {
    size_t pos = 0;
    for (size_t k = 0; k < c.n_items; k++) {
        const item_t &item = c.items[k];
        if (item.code == 's') {
            if (item.count > size - pos) {
                raise_buffer_too_small();
            }
            element(item, pos);
            pos += size_t(item.count);
            continue;
        }
        for (uint64_t i = 0; i < item.count; i++) {
            pos = GK_ALIGN_UP(pos, size_t(item.align));
            if (pos > size || item.size > size - pos) {
                raise_buffer_too_small();
            }
            element(item, pos);
            pos += item.size;
        }
    }
}

// The bits of a value for a non-'s' item: a small int in range for an
// integer code is worked out here, anything else by the binary layer (which
// also raises for a value out of range).
uint64_t pack_value(const item_t &item, gk_obj_t value) {
    if (item.int_kind != NOT_INT && gk_obj_is_small_int(value)) {
        gk_int_t v = GK_OBJ_SMALL_INT_VALUE(value);
        bool fits;
        if (item.size >= sizeof(gk_int_t)) {
            fits = item.int_kind == SIGNED_INT || v >= 0;
        } else if (item.int_kind == SIGNED_INT) {
            gk_int_t limit = gk_int_t(1) << (8 * item.size - 1);
            fits = v >= -limit && v < limit;
        } else {
            fits = v >= 0 && v < (gk_int_t(1) << (8 * item.size));
        }
        if (fits) {
            return uint64_t(int64_t(v)) & (~0ull >> (64 - 8 * item.size));
        }
    }
    return gk_binary_pack(item.code, value);
}

// The value of a non-'s' item at p: an integer of up to four bytes that fits
// a small int is made here, anything else by the binary layer.
gk_obj_t unpack_value(const item_t &item, bool big_endian, const uint8_t *p) {
    if (item.int_kind != NOT_INT && item.size <= 4) {
        uint32_t bits = 0;
        for (size_t i = 0; i < item.size; i++) {
            bits = (bits << 8) | p[big_endian ? i : item.size - 1 - i];
        }
        int64_t v = bits;
        if (item.int_kind == SIGNED_INT) {
            unsigned shift = 32 - 8 * item.size;
            v = int32_t(bits << shift) >> shift;
        }
        if (v >= GK_SMALL_INT_MIN && v <= GK_SMALL_INT_MAX) {
            return GK_OBJ_NEW_SMALL_INT(gk_int_t(v));
        }
    }
    return gk_binary_unpack(item.code, uint64_t(gk_binary_get_int(item.size, false, big_endian, p)));
}

void put_bits(const item_t &item, bool big_endian, uint8_t *to, uint64_t value) {
    for (size_t i = 0; i < item.size; i++) {
        to[big_endian ? item.size - 1 - i : i] = uint8_t(value);
        value >>= 8;
    }
}

// The bits of every value that is not for 's' (bits[i] for values[i]);
// this may run user code. An 's' value must be a readable buffer.
void convert_values(const compiled_t &c, const gk_obj_t *values, uint64_t *bits) {
    size_t v = 0;
    walk_record(c, size_t(c.size), [&](const item_t &item, size_t) {
        if (item.code == 's') {
            gk_buffer_info_t info;
            gk_get_buffer_raise(values[v++], &info, GK_BUFFER_READ);
        } else if (item.code != 'x') {
            bits[v] = pack_value(item, values[v]);
            v++;
        }
    });
}

// Writes the record to [start, start + size): the values' bits converted
// already, or (bits null) converted here, which may run user code.
void write_record(const compiled_t &c, uint8_t *start, const gk_obj_t *values, const uint64_t *bits) {
    size_t v = 0;
    walk_record(c, size_t(c.size), [&](const item_t &item, size_t pos) {
        if (item.code == 's') {
            size_t count = size_t(item.count);
            gk_buffer_info_t info;
            gk_get_buffer_raise(values[v++], &info, GK_BUFFER_READ);
            size_t n = info.len < count ? info.len : count;
            memcpy(start + pos, info.buf, n);
            memset(start + pos + n, 0, count - n);
        } else {
            uint64_t value = item.code == 'x' ? 0 : bits != nullptr ? bits[v] : pack_value(item, values[v]);
            v += item.code != 'x';
            put_bits(item, c.big_endian, start + pos, value);
        }
    });
}

// Scratch space for converted values: on the stack for short records.
constexpr size_t LOCAL_BITS = 8;

uint64_t *scratch_bits(uint64_t *local, size_t n_values) {
    return n_values <= LOCAL_BITS ? local : m_new(uint64_t, n_values);
}

void free_scratch_bits(uint64_t *local, uint64_t *bits) {
    if (bits != local) {
        m_free(bits);
    }
}

} // namespace

uint64_t shared_modules_struct_calcsize(gk_obj_t format) {
    compiled_t c;
    compile(&c, format);
    compiled_done(&c);
    return c.size;
}

gk_obj_t shared_modules_struct_pack(gk_obj_t format, size_t n_values, const gk_obj_t *values) {
    compiled_t c;
    compile(&c, format);
    if (c.size > SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    gk_obj_t result = gk_obj_new_bytes_of_zeros(size_t(c.size));
    check_value_count(c, n_values);
    // A new bytes object no other code can reach, so conversions may run
    // as it is written.
    uint8_t *data = const_cast<uint8_t *>(gk_obj_cast<gk_obj_str_t>(result)->data);
    write_record(c, data, values, nullptr);
    compiled_done(&c);
    return result;
}

namespace {

// The record's place in the buffer: its start, after checking it fits.
uint8_t *place_record(gk_obj_t buffer, gk_int_t offset, uint64_t size) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(buffer, &info, GK_BUFFER_WRITE);
    if (offset < 0 || size_t(offset) > info.len || size > info.len - size_t(offset)) {
        raise_buffer_too_small();
    }
    return static_cast<uint8_t *>(info.buf) + offset;
}

} // namespace

void shared_modules_struct_pack_into(gk_obj_t format, gk_obj_t buffer, gk_int_t offset, size_t n_values,
                                     const gk_obj_t *values) {
    compiled_t c;
    compile(&c, format);
    if (offset < 0) {
        gk_buffer_info_t info;
        gk_get_buffer_raise(buffer, &info, GK_BUFFER_WRITE);
        offset += gk_int_t(info.len);
    }
    (void)place_record(buffer, offset, c.size);
    check_value_count(c, n_values);
    uint64_t local[LOCAL_BITS];
    uint64_t *bits = scratch_bits(local, n_values);
    convert_values(c, values, bits);
    // The conversions may have changed the buffer: take it again.
    uint8_t *start = place_record(buffer, offset, c.size);
    write_record(c, start, values, bits);
    free_scratch_bits(local, bits);
    compiled_done(&c);
}

gk_obj_t shared_modules_struct_unpack_from(gk_obj_t format, const uint8_t *start, const uint8_t *end,
                                           bool exact_size) {
    compiled_t c;
    compile(&c, format);
    size_t available = size_t(end - start);
    if (exact_size && c.size != available) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("buffer size must match format"));
    }
    if (c.size > available) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("buffer too small"));
    }
    gk_obj_t result = gk_obj_new_tuple(size_t(c.n_values), nullptr);
    gk_obj_t *items = c.n_values > 0 ? gk_obj_cast<gk_obj_tuple_t>(result)->items : nullptr;
    size_t v = 0;
    walk_record(c, size_t(c.size), [&](const item_t &item, size_t pos) {
        if (item.code == 's') {
            items[v++] = gk_obj_new_bytes(start + pos, size_t(item.count));
        } else if (item.code != 'x') {
            items[v++] = unpack_value(item, c.big_endian, start + pos);
        }
    });
    compiled_done(&c);
    return result;
}
