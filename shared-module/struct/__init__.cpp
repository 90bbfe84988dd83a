// struct records: walking a format, sizing, packing and unpacking.
//
// A format is walked item by item (format_next); every walk repeats the
// layout of shared_modules_struct_calcsize exactly: a value is aligned from
// the start of the record (native layout only) and 's' is never aligned. The
// first walk, measure(), adds the sizes in 64-bit arithmetic with overflow
// checks and counts the values, so a huge repeat count gives a huge size
// (or OverflowError), never a wrapped small one; every later walk runs over
// a record already known to fit its buffer, and still checks each element
// against the record's end.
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

struct item_t {
    char code;
    uint64_t count;
    size_t size;  // of one element (1 for 's')
    size_t align;
};

[[noreturn]] void raise_too_long() {
    gk_raise_OverflowError_varg(GK_ERROR_TEXT("total struct size too long"));
}

[[noreturn]] void raise_buffer_too_small() {
    gk_raise_RuntimeError(GK_ERROR_TEXT("Buffer too small"));
}

format_t format_start(gk_obj_t format) {
    size_t len;
    const char *data = gk_obj_str_get_data(format, &len);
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
    if (code == 's') {
        item->size = 1;
        item->align = 1;
    } else {
        item->size = gk_binary_get_size(f->layout, code, &item->align);
    }
    return true;
}

// Values the item takes: 's' one, 'x' none, the others one per element.
uint64_t item_values(const item_t &item) {
    return item.code == 's' ? 1 : item.code == 'x' ? 0 : item.count;
}

struct record_t {
    uint64_t size;
    uint64_t n_values;
};

record_t measure(gk_obj_t format) {
    format_t f = format_start(format);
    item_t item;
    record_t r = {0, 0};
    while (format_next(&f, &item)) {
        if (item.code != 's' && item.count > 0) {
            r.size = GK_ALIGN_UP(r.size, uint64_t(item.align));
        }
        uint64_t bytes;
        if (__builtin_mul_overflow(item.count, uint64_t(item.size), &bytes) ||
            __builtin_add_overflow(r.size, bytes, &r.size) || r.size > MAX_RECORD_SIZE) {
            raise_too_long();
        }
        r.n_values += item_values(item);
    }
    return r;
}

void check_value_count(const record_t &r, size_t n_values) {
    // The record fits its buffer (or was allocated) by now, so the count
    // fits an int.
    if (n_values != r.n_values) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d"), GK_QSTR_values, int(r.n_values));
    }
}

bool is_big_endian(char layout) {
    return layout == '>' || layout == '!';
}

// Calls element(item, pos) for every element of the record in order, with
// its byte position: once for an 's' item (count bytes), once per repeat
// for the other codes. Every element is checked to lie inside `size`.
template <typename F>
void walk_record(gk_obj_t format, size_t size, F element) {
    format_t f = format_start(format);
    item_t item;
    size_t pos = 0;
    while (format_next(&f, &item)) {
        if (item.code == 's') {
            if (item.count > size - pos) {
                raise_buffer_too_small();
            }
            element(item, pos);
            pos += size_t(item.count);
            continue;
        }
        for (uint64_t i = 0; i < item.count; i++) {
            pos = GK_ALIGN_UP(pos, item.align);
            if (pos > size || item.size > size - pos) {
                raise_buffer_too_small();
            }
            element(item, pos);
            pos += item.size;
        }
    }
}

// The bits of every value that is not for 's' (bits[i] for values[i]);
// this may run user code. An 's' value must be a readable buffer.
void convert_values(gk_obj_t format, size_t size, const gk_obj_t *values, uint64_t *bits) {
    size_t v = 0;
    walk_record(format, size, [&](const item_t &item, size_t) {
        if (item.code == 's') {
            gk_buffer_info_t info;
            gk_get_buffer_raise(values[v++], &info, GK_BUFFER_READ);
        } else if (item.code != 'x') {
            bits[v] = gk_binary_pack(item.code, values[v]);
            v++;
        }
    });
}

// Writes the record to [start, start + size): the values' bits converted
// already, or (bits null) converted here, which may run user code.
void write_record(gk_obj_t format, uint8_t *start, size_t size, const gk_obj_t *values, const uint64_t *bits) {
    bool big_endian = is_big_endian(format_start(format).layout);
    size_t v = 0;
    walk_record(format, size, [&](const item_t &item, size_t pos) {
        if (item.code == 's') {
            size_t count = size_t(item.count);
            gk_buffer_info_t info;
            gk_get_buffer_raise(values[v++], &info, GK_BUFFER_READ);
            size_t n = info.len < count ? info.len : count;
            memcpy(start + pos, info.buf, n);
            memset(start + pos + n, 0, count - n);
        } else {
            uint64_t value = item.code == 'x' ? 0 : bits != nullptr ? bits[v] : gk_binary_pack(item.code, values[v]);
            v += item.code != 'x';
            gk_binary_set_int(item.size, big_endian, start + pos, value);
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
    return measure(format).size;
}

gk_obj_t shared_modules_struct_pack(gk_obj_t format, size_t n_values, const gk_obj_t *values) {
    record_t r = measure(format);
    if (r.size > SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    gk_obj_t result = gk_obj_new_bytes_of_zeros(size_t(r.size));
    check_value_count(r, n_values);
    // A new bytes object no other code can reach, so conversions may run
    // as it is written.
    uint8_t *data = const_cast<uint8_t *>(gk_obj_cast<gk_obj_str_t>(result)->data);
    write_record(format, data, size_t(r.size), values, nullptr);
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
    record_t r = measure(format);
    if (offset < 0) {
        gk_buffer_info_t info;
        gk_get_buffer_raise(buffer, &info, GK_BUFFER_WRITE);
        offset += gk_int_t(info.len);
    }
    (void)place_record(buffer, offset, r.size);
    check_value_count(r, n_values);
    uint64_t local[LOCAL_BITS];
    uint64_t *bits = scratch_bits(local, n_values);
    convert_values(format, size_t(r.size), values, bits);
    // The conversions may have changed the buffer: take it again.
    uint8_t *start = place_record(buffer, offset, r.size);
    write_record(format, start, size_t(r.size), values, bits);
    free_scratch_bits(local, bits);
}

gk_obj_t shared_modules_struct_unpack_from(gk_obj_t format, const uint8_t *start, const uint8_t *end,
                                           bool exact_size) {
    record_t r = measure(format);
    size_t available = size_t(end - start);
    if (exact_size && r.size != available) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("buffer size must match format"));
    }
    if (r.size > available) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("buffer too small"));
    }
    gk_obj_t result = gk_obj_new_tuple(size_t(r.n_values), nullptr);
    gk_obj_t *items = r.n_values > 0 ? gk_obj_cast<gk_obj_tuple_t>(result)->items : nullptr;
    bool big_endian = is_big_endian(format_start(format).layout);
    size_t v = 0;
    walk_record(format, size_t(r.size), [&](const item_t &item, size_t pos) {
        if (item.code == 's') {
            items[v++] = gk_obj_new_bytes(start + pos, size_t(item.count));
        } else if (item.code != 'x') {
            uint64_t bits = uint64_t(gk_binary_get_int(item.size, false, big_endian, start + pos));
            items[v++] = gk_binary_unpack(item.code, bits);
        }
    });
    return result;
}
