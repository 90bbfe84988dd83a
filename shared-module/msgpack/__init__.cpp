// MessagePack over the stream protocol: the writer's choice of encodings and
// the reader's mapping of every type code back to Python values.
//
// The writer uses signed integer codes only (fixint for -31..127, then int8,
// int16, int32), float32 for floats, the fix forms and the 8/16/32-bit
// sized forms for strings, binary data, arrays, maps and extensions. All
// multi-byte fields are big-endian.
//
// The reader trusts no length it reads: strings, binary data and extension
// data grow in blocks of at most READ_BLOCK bytes as bytes arrive, and
// arrays and maps start small and grow as their elements are decoded, so a
// header claiming 2^32 elements costs no more memory than the elements the
// stream really holds. Both directions recurse once per level of nesting
// through gk_cstack_check, so deep data (or a list that contains itself)
// ends in RuntimeError "maximum recursion depth exceeded".
//
// Containers being packed may be changed by a `default` function that runs
// while they are written; the writer re-reads them at every element and
// raises RuntimeError when the count it already wrote no longer holds.
#include "shared-bindings/msgpack/__init__.h"

#include <bit>
#include <cstring>

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"
#include "shared-bindings/msgpack/ExtType.h"

namespace {

constexpr size_t READ_BLOCK = 256;
// Containers of up to this many elements are allocated at their full size.
constexpr size_t PREALLOCATE_MAX = 16;

// ---------------------------------------------------------------------------
// Writing.

void write_bytes(gk_obj_t stream, const void *data, size_t len) {
    if (len == 0) {
        return;
    }
    int errcode;
    gk_uint_t written = gk_stream_rw(stream, const_cast<void *>(data), len, &errcode, GK_STREAM_RW_WRITE);
    if (written == GK_STREAM_ERROR) {
        gk_raise_OSError(errcode);
    }
    if (written < len) {
        gk_raise_type_arg(&gk_type_EOFError, GK_OBJ_NULL);
    }
}

// A code byte followed by the low `size` bytes of value, big-endian.
void write_code(gk_obj_t stream, uint8_t code, uint64_t value, size_t size) {
    uint8_t buf[9];
    buf[0] = code;
    for (size_t i = 0; i < size; i++) {
        buf[size - i] = uint8_t(value >> (8 * i));
    }
    write_bytes(stream, buf, size + 1);
}

// The sized header of strings, binary data and extensions: code with one
// length byte, code + 1 with two, code + 2 with four.
void write_size(gk_obj_t stream, uint8_t code, size_t n) {
    if (n < 256) {
        write_code(stream, code, n, 1);
    } else if (n <= 0xffff) {
        write_code(stream, code + 1, n, 2);
    } else {
        write_code(stream, code + 2, n, 4);
    }
}

// The header of an array or a map: the fix form below fix_limit, else the
// 16-bit form (code16) or the 32-bit one (code16 + 1).
void write_container_header(gk_obj_t stream, uint8_t fix_code, size_t fix_limit, uint8_t code16, size_t n) {
    if (n < fix_limit) {
        write_code(stream, uint8_t(fix_code | n), 0, 0);
    } else if (n <= 0xffff) {
        write_code(stream, code16, n, 2);
    } else {
        write_code(stream, code16 + 1, n, 4);
    }
}

void write_small_int(gk_obj_t stream, gk_int_t v) {
    if (v >= -31 && v <= 127) {
        write_code(stream, uint8_t(v), 0, 0);
    } else if (v >= -128 && v <= 127) {
        write_code(stream, 0xd0, uint64_t(v), 1);
    } else if (v >= -32768 && v <= 32767) {
        write_code(stream, 0xd1, uint64_t(v), 2);
    } else {
        write_code(stream, 0xd2, uint64_t(v), 4);
    }
}

[[noreturn]] void raise_changed_size(qstr type_name) {
    gk_raise_RuntimeError_varg(GK_ERROR_TEXT("%q changed size during iteration"), type_name);
}

void pack_obj(gk_obj_t stream, gk_obj_t obj, gk_obj_t default_fn);

void pack_sequence(gk_obj_t stream, gk_obj_t obj, gk_obj_t default_fn) {
    size_t n;
    gk_obj_t *items;
    gk_obj_get_array(obj, &n, &items);
    write_container_header(stream, 0x90, 16, 0xdc, n);
    for (size_t i = 0; i < n; i++) {
        // A default function may have changed a list since the last item.
        size_t len;
        gk_obj_get_array(obj, &len, &items);
        if (len != n) {
            raise_changed_size(gk_obj_get_type(obj)->name);
        }
        pack_obj(stream, items[i], default_fn);
    }
}

void pack_dict(gk_obj_t stream, gk_obj_t obj, gk_obj_t default_fn) {
    gk_obj_dict_t *dict = gk_obj_cast<gk_obj_dict_t>(obj);
    size_t n = dict->map.used;
    write_container_header(stream, 0x80, 16, 0xde, n);
    size_t cursor = 0;
    size_t written = 0;
    gk_map_elem_t *elem;
    while ((elem = dict_iter_next(dict, &cursor)) != nullptr) {
        if (written == n) {
            break;
        }
        gk_obj_t value = elem->value;
        pack_obj(stream, elem->key, default_fn);
        pack_obj(stream, value, default_fn);
        written++;
    }
    if (written != n || dict->map.used != n) {
        raise_changed_size(GK_QSTR_dict);
    }
}

void pack_exttype(gk_obj_t stream, const mod_msgpack_extype_obj_t *ext) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(ext->data, &info, GK_BUFFER_READ);
    if (info.len == 1 || info.len == 2 || info.len == 4 || info.len == 8 || info.len == 16) {
        write_code(stream, uint8_t(0xd4 + std::countr_zero(info.len)), 0, 0);
    } else {
        write_size(stream, 0xc7, info.len);
    }
    write_code(stream, uint8_t(ext->code), 0, 0);
    write_bytes(stream, info.buf, info.len);
}

void pack_obj(gk_obj_t stream, gk_obj_t obj, gk_obj_t default_fn) {
    gk_cstack_check();
    if (gk_obj_is_small_int(obj)) {
        write_small_int(stream, GK_OBJ_SMALL_INT_VALUE(obj));
    } else if (gk_obj_is_str(obj)) {
        size_t len;
        const char *data = gk_obj_str_get_data(obj, &len);
        if (len <= 31) {
            write_code(stream, uint8_t(0xa0 | len), 0, 0);
        } else {
            write_size(stream, 0xd9, len);
        }
        write_bytes(stream, data, len);
    } else if (gk_obj_is_exact_type(obj, &gk_type_tuple) || gk_obj_is_exact_type(obj, &gk_type_list)) {
        pack_sequence(stream, obj, default_fn);
    } else if (gk_obj_is_dict_or_ordereddict(obj)) {
        pack_dict(stream, obj, default_fn);
    } else if (gk_obj_is_float(obj)) {
        write_code(stream, 0xca, std::bit_cast<uint32_t>(gk_obj_get_float(obj)), 4);
    } else if (obj == gk_const_none) {
        write_code(stream, 0xc0, 0, 0);
    } else if (obj == gk_const_false) {
        write_code(stream, 0xc2, 0, 0);
    } else if (obj == gk_const_true) {
        write_code(stream, 0xc3, 0, 0);
    } else if (gk_obj_is_exact_type(obj, &mod_msgpack_exttype_type)) {
        pack_exttype(stream, gk_obj_cast<mod_msgpack_extype_obj_t>(obj));
    } else {
        gk_buffer_info_t info;
        if (gk_get_buffer(obj, &info, GK_BUFFER_READ)) {
            write_size(stream, 0xc4, info.len);
            write_bytes(stream, info.buf, info.len);
        } else if (default_fn != gk_const_none) {
            pack_obj(stream, gk_call_function_1(default_fn, obj), gk_const_none);
        } else {
            gk_raise_ValueError(GK_ERROR_TEXT("no default packer"));
        }
    }
}

// ---------------------------------------------------------------------------
// Reading.

void read_exact(gk_obj_t stream, void *buf, size_t len) {
    int errcode;
    gk_uint_t got = gk_stream_rw(stream, buf, len, &errcode, GK_STREAM_RW_READ);
    if (got == GK_STREAM_ERROR) {
        gk_raise_OSError(errcode);
    }
    if (got == 0) {
        gk_raise_type_arg(&gk_type_EOFError, GK_OBJ_NULL);
    }
    if (got < len) {
        gk_raise_ValueError(GK_ERROR_TEXT("short read"));
    }
}

// A big-endian unsigned field of `size` bytes (1 to 8).
uint64_t read_uint(gk_obj_t stream, size_t size) {
    uint8_t buf[8];
    read_exact(stream, buf, size);
    uint64_t value = 0;
    for (size_t i = 0; i < size; i++) {
        value = (value << 8) | buf[i];
    }
    return value;
}

// Reads n bytes into a new builder that grows (at least doubling) only as
// blocks of data arrive.
void read_blob(gk_obj_t stream, vstr_t *vstr, size_t n) {
    vstr_init(vstr, n < READ_BLOCK ? n : READ_BLOCK);
    while (n > 0) {
        size_t block = n < READ_BLOCK ? n : READ_BLOCK;
        if (vstr->alloc - vstr->len < block) {
            vstr_extend(vstr, vstr->len > block ? vstr->len : block);
        }
        read_exact(stream, vstr->buf + vstr->len, block);
        vstr->len += block;
        n -= block;
    }
}

gk_obj_t read_bytes(gk_obj_t stream, size_t n) {
    vstr_t vstr;
    read_blob(stream, &vstr, n);
    return gk_obj_new_bytes_from_vstr(&vstr);
}

gk_obj_t read_str(gk_obj_t stream, size_t n) {
    vstr_t vstr;
    read_blob(stream, &vstr, n);
    return gk_obj_new_str_from_vstr(&vstr);
}

struct reader_t {
    gk_obj_t stream;
    gk_obj_t ext_hook;
    bool use_list;
};

gk_obj_t unpack_obj(const reader_t *r);

gk_obj_t read_array(const reader_t *r, size_t n) {
    if (n <= PREALLOCATE_MAX) {
        gk_obj_t seq = r->use_list ? gk_obj_new_list(n, nullptr) : gk_obj_new_tuple(n, nullptr);
        gk_obj_t *items;
        size_t len;
        gk_obj_get_array(seq, &len, &items);
        for (size_t i = 0; i < n; i++) {
            items[i] = unpack_obj(r);
        }
        return seq;
    }
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        gk_obj_list_append(list, unpack_obj(r));
    }
    if (r->use_list) {
        return list;
    }
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(list, &len, &items);
    return gk_obj_new_tuple(len, items);
}

gk_obj_t read_map(const reader_t *r, size_t n) {
    gk_obj_t dict = gk_obj_new_dict(n < PREALLOCATE_MAX ? n : PREALLOCATE_MAX);
    for (size_t i = 0; i < n; i++) {
        gk_obj_t key = unpack_obj(r);
        gk_obj_t value = unpack_obj(r);
        gk_obj_dict_store(dict, key, value);
    }
    return dict;
}

gk_obj_t read_ext(const reader_t *r, size_t n) {
    gk_int_t code = int8_t(read_uint(r->stream, 1));
    gk_obj_t data = read_bytes(r->stream, n);
    if (r->ext_hook != gk_const_none) {
        return gk_call_function_2(r->ext_hook, GK_OBJ_NEW_SMALL_INT(code), data);
    }
    // Negative codes are reserved by the format; an ExtType never holds one.
    return mod_msgpack_exttype_new(code, data);
}

gk_obj_t unpack_obj(const reader_t *r) {
    gk_cstack_check();
    gk_obj_t stream = r->stream;
    uint8_t code = uint8_t(read_uint(stream, 1));
    if (code <= 0x7f || code >= 0xe0) {
        return GK_OBJ_NEW_SMALL_INT(int8_t(code));
    }
    if (code >= 0xa0 && code <= 0xbf) {
        return read_str(stream, code & 0x1f);
    }
    if (code >= 0x90 && code <= 0x9f) {
        return read_array(r, code & 0x0f);
    }
    if (code <= 0x8f) {
        return read_map(r, code & 0x0f);
    }
    switch (code) {
        case 0xc0: return gk_const_none;
        case 0xc2: return gk_const_false;
        case 0xc3: return gk_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6: return read_bytes(stream, size_t(read_uint(stream, size_t(1) << (code - 0xc4))));
        case 0xc7:
        case 0xc8:
        case 0xc9: return read_ext(r, size_t(read_uint(stream, size_t(1) << (code - 0xc7))));
        case 0xca: return gk_obj_new_float(std::bit_cast<float>(uint32_t(read_uint(stream, 4))));
        case 0xcb: return gk_obj_new_float(gk_float_t(std::bit_cast<double>(read_uint(stream, 8))));
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf: return gk_obj_new_int_from_uint64(read_uint(stream, size_t(1) << (code - 0xcc)));
        case 0xd0: return GK_OBJ_NEW_SMALL_INT(int8_t(read_uint(stream, 1)));
        case 0xd1: return GK_OBJ_NEW_SMALL_INT(int16_t(read_uint(stream, 2)));
        case 0xd2: return gk_obj_new_int_from_int64(int32_t(read_uint(stream, 4)));
        case 0xd3: return gk_obj_new_int_from_int64(int64_t(read_uint(stream, 8)));
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8: return read_ext(r, size_t(1) << (code - 0xd4));
        case 0xd9:
        case 0xda:
        case 0xdb: return read_str(stream, size_t(read_uint(stream, size_t(1) << (code - 0xd9))));
        case 0xdc:
        case 0xdd: return read_array(r, size_t(read_uint(stream, size_t(2) << (code - 0xdc))));
        case 0xde:
        case 0xdf: return read_map(r, size_t(read_uint(stream, size_t(2) << (code - 0xde))));
        default: gk_raise_ValueError(GK_ERROR_TEXT("Invalid format"));
    }
}

} // namespace

void common_hal_msgpack_pack(gk_obj_t obj, gk_obj_t stream, gk_obj_t default_fn) {
    gk_get_stream_raise(stream, GK_STREAM_OP_WRITE);
    pack_obj(stream, obj, default_fn);
}

gk_obj_t common_hal_msgpack_unpack(gk_obj_t stream, gk_obj_t ext_hook, bool use_list) {
    gk_get_stream_raise(stream, GK_STREAM_OP_READ);
    reader_t reader = {stream, ext_hook, use_list};
    return unpack_obj(&reader);
}
