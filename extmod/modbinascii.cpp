// The binascii module: hex and Base64 conversion of byte buffers, and CRC-32.
//
// hexlify and unhexlify are bytes.hex and bytes.fromhex with bytes results.
// Base64 uses the standard alphabet with "=" padding. Decoding is lenient:
// bytes outside the alphabet are skipped, and the decoder stops at the
// padding that completes a group (one "=" after three characters of a
// group, two after two), ignoring whatever follows; a group left incomplete
// at the end is "incorrect padding". Encoding sizes its output exactly
// (4 characters per started 3 bytes, and the line feed) before it writes.
// The CRC is zlib's crc32, which continues from a previous value: it starts
// from the complement of `value` and complements the result, so
// crc32(b, crc32(a)) == crc32(a + b).
//
// Conversions of long buffers go in pieces, and between pieces background
// work runs and a pending interrupt is raised.
#include <zlib.h>

#include "py/args.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Bytes converted between two polls.
constexpr size_t PIECE = 16 * 1024;

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof(base64_alphabet) == 65);

constexpr uint8_t BASE64_NOT_IN_ALPHABET = 0xff;

// Alphabet character -> its six bits; every other byte (and "=") maps to 0xff.
struct base64_decoding_table_t {
    uint8_t value[256];
};
constexpr base64_decoding_table_t make_base64_decoding_table() {
    base64_decoding_table_t t{};
    for (uint8_t &v : t.value) {
        v = BASE64_NOT_IN_ALPHABET;
    }
    for (unsigned i = 0; i < 64; ++i) {
        t.value[uint8_t(base64_alphabet[i])] = uint8_t(i);
    }
    return t;
}
constexpr base64_decoding_table_t base64_decoding = make_base64_decoding_table();
static_assert(base64_decoding.value['A'] == 0 && base64_decoding.value['/'] == 63 &&
              base64_decoding.value['='] == BASE64_NOT_IN_ALPHABET);

// A readable buffer that is not a str (b2a_base64 and crc32 take bytes only).
void get_bytes_like(gk_obj_t data, gk_buffer_info_t *info) {
    if (gk_obj_is_str(data)) {
        gk_raise_TypeError(GK_ERROR_TEXT("a bytes-like object is required"));
    }
    gk_get_buffer_raise(data, info, GK_BUFFER_READ);
}

gk_obj_t binascii_hexlify(size_t n_args, const gk_obj_t *args) {
    return gk_obj_bytes_hex(&gk_type_bytes, n_args, args);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_hexlify_obj, 1, 2, binascii_hexlify);

gk_obj_t binascii_unhexlify(gk_obj_t data) {
    return gk_obj_bytes_fromhex(&gk_type_bytes, data);
}
GK_DEFINE_CONST_FUN_OBJ_1(binascii_unhexlify_obj, binascii_unhexlify);

gk_obj_t binascii_a2b_base64(gk_obj_t data) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(data, &info, GK_BUFFER_READ);
    const uint8_t *in = static_cast<const uint8_t *>(info.buf);
    // Every four input bytes give at most three.
    vstr_t vstr;
    vstr_init_len(&vstr, info.len / 4 * 3 + 3);
    uint8_t *out = reinterpret_cast<uint8_t *>(vstr.buf);
    size_t written = 0;
    uint32_t bits = 0;      // the pending bits, in the low `pending` bits
    unsigned pending = 0;   // 0, 2, 4 or 6
    bool after_pad = false; // the last byte seen from the alphabet or "=" was "="
    for (size_t i = 0; i < info.len; ++i) {
        if (i % PIECE == PIECE - 1) {
            gk_event_handle_nowait();
        }
        uint8_t c = in[i];
        if (c == '=') {
            if (pending == 2 || (pending == 4 && after_pad)) {
                pending = 0;  // the group is complete: the rest is ignored
                break;
            }
            after_pad = true;
            continue;
        }
        uint8_t value = base64_decoding.value[c];
        if (value == BASE64_NOT_IN_ALPHABET) {
            continue;
        }
        after_pad = false;
        bits = (bits << 6 | value) & 0xfff;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out[written++] = uint8_t(bits >> pending);
        }
    }
    if (pending != 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("incorrect padding"));
    }
    vstr.len = written;
    return gk_obj_new_bytes_from_vstr(&vstr);
}
GK_DEFINE_CONST_FUN_OBJ_1(binascii_a2b_base64_obj, binascii_a2b_base64);

gk_obj_t binascii_b2a_base64(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_data, ARG_newline };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_data, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_newline, GK_ARG_BOOL, {.u_bool = true}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_buffer_info_t info;
    get_bytes_like(val[ARG_data].u_obj, &info);
    const uint8_t *in = static_cast<const uint8_t *>(info.buf);
    size_t groups = info.len / 3 + (info.len % 3 != 0);
    size_t total = m_mul_size(groups, 4);
    if (val[ARG_newline].u_bool) {
        total += 1;  // cannot wrap: total is a multiple of 4
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    size_t i = 0;
    for (; info.len - i >= 3; i += 3) {
        if (i % PIECE == PIECE - 1) {
            gk_event_handle_nowait();
        }
        uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = base64_alphabet[group >> 18];
        *out++ = base64_alphabet[(group >> 12) & 63];
        *out++ = base64_alphabet[(group >> 6) & 63];
        *out++ = base64_alphabet[group & 63];
    }
    if (i < info.len) {
        uint32_t group = uint32_t(in[i]) << 16;
        bool two = info.len - i == 2;
        if (two) {
            group |= uint32_t(in[i + 1]) << 8;
        }
        *out++ = base64_alphabet[group >> 18];
        *out++ = base64_alphabet[(group >> 12) & 63];
        *out++ = two ? base64_alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    if (val[ARG_newline].u_bool) {
        *out++ = '\n';
    }
    return gk_obj_new_bytes_from_vstr(&vstr);
}
GK_DEFINE_CONST_FUN_OBJ_KW(binascii_b2a_base64_obj, 1, binascii_b2a_base64);

gk_obj_t binascii_crc32(size_t n_args, const gk_obj_t *args) {
    gk_buffer_info_t info;
    get_bytes_like(args[0], &info);
    uLong crc = n_args > 1 ? uint32_t(gk_obj_get_int_truncated(args[1])) : 0;
    const uint8_t *data = static_cast<const uint8_t *>(info.buf);
    size_t left = info.len;
    while (left > PIECE) {
        crc = crc32(crc, data, uInt(PIECE));
        data += PIECE;
        left -= PIECE;
        gk_event_handle_nowait();
    }
    crc = crc32(crc, data, uInt(left));
    return gk_obj_new_int_from_uint(uint32_t(crc));
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_crc32_obj, 1, 2, binascii_crc32);

const gk_rom_map_elem_t binascii_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_binascii)},
    {GK_ROM_QSTR(GK_QSTR_hexlify), GK_ROM_PTR(&binascii_hexlify_obj)},
    {GK_ROM_QSTR(GK_QSTR_unhexlify), GK_ROM_PTR(&binascii_unhexlify_obj)},
    {GK_ROM_QSTR(GK_QSTR_a2b_base64), GK_ROM_PTR(&binascii_a2b_base64_obj)},
    {GK_ROM_QSTR(GK_QSTR_b2a_base64), GK_ROM_PTR(&binascii_b2a_base64_obj)},
    {GK_ROM_QSTR(GK_QSTR_crc32), GK_ROM_PTR(&binascii_crc32_obj)},
};
GK_DEFINE_CONST_DICT(binascii_module_globals, binascii_module_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(binascii, binascii_module_globals);
