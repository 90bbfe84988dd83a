// Machine values by type code (see binary.h).
//
// Every code maps to a kind (signed or unsigned integer, float, double,
// half) and a size; the conversions work on the value's bits held in a
// 64-bit word, so one path serves every size and byte order. Integer range
// checks follow int.to_bytes: small integers are compared with the limits
// of the size, big integers go through the mpz byte conversion.
#include "py/binary.h"

#include <bit>
#include <cstring>

#include "py/misc.h"
#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "supervisor/shared/translate/translate.h"

namespace {

enum class kind_t : uint8_t { bad, pad, sint, uint, f32, f64, f16 };

struct code_t {
    kind_t kind;
    uint8_t size;
};

code_t code_of(char val_type) {
    switch (val_type) {
        case 'b': return {kind_t::sint, 1};
        case 'B': return {kind_t::uint, 1};
        case GK_BINARY_BYTEARRAY_TYPECODE: return {kind_t::uint, 1};
        case 'x': return {kind_t::pad, 1};
        case 'h': return {kind_t::sint, 2};
        case 'H': return {kind_t::uint, 2};
        case 'e': return {kind_t::f16, 2};
        case 'i':
        case 'l': return {kind_t::sint, 4};
        case 'I':
        case 'L': return {kind_t::uint, 4};
        case 'f': return {kind_t::f32, 4};
        case 'q': return {kind_t::sint, 8};
        case 'Q': return {kind_t::uint, 8};
        case 'd': return {kind_t::f64, 8};
        default: return {kind_t::bad, 0};
    }
}

[[noreturn]] void raise_bad_typecode() {
    gk_raise_ValueError(GK_ERROR_TEXT("bad typecode"));
}

code_t checked_code(char val_type) {
    code_t code = code_of(val_type);
    if (code.kind == kind_t::bad) {
        raise_bad_typecode();
    }
    return code;
}

[[noreturn]] void raise_does_not_fit(size_t size) {
    gk_raise_OverflowError_varg(GK_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
}

// A machine integer range-checked for `size` bytes of the given signedness.
uint64_t pack_word(gk_int_t v, size_t size, bool is_signed) {
    if (!is_signed && v < 0) {
        raise_does_not_fit(size);
    }
    if (size < sizeof(gk_int_t)) {
        long long limit = 1LL << (8 * size - (is_signed ? 1 : 0));
        if (v >= limit || (is_signed && v < -limit)) {
            raise_does_not_fit(size);
        }
    }
    return uint64_t(int64_t(v));
}

uint64_t pack_int(gk_obj_t value, size_t size, bool is_signed) {
    if (gk_obj_is_small_int(value)) {
        return pack_word(GK_OBJ_SMALL_INT_VALUE(value), size, is_signed);
    }
    if (!gk_obj_is_exact_type(value, &gk_type_int)) {
        return pack_word(gk_obj_get_int(value), size, is_signed);
    }
    if (!is_signed && gk_obj_int_sign(value) < 0) {
        raise_does_not_fit(size);
    }
    uint8_t buf[8];
    if (!mpz_as_bytes(&gk_obj_cast<const gk_obj_int_t>(value)->mpz, false, is_signed, size, buf)) {
        raise_does_not_fit(size);
    }
    return uint64_t(gk_binary_get_int(size, false, false, buf));
}

// An integer object from 64 bits: small when it fits.
gk_obj_t new_int_64(uint64_t bits, bool is_signed) {
    if (is_signed) {
        int64_t v = int64_t(bits);
        if (v >= GK_SMALL_INT_MIN && v <= GK_SMALL_INT_MAX) {
            return GK_OBJ_NEW_SMALL_INT(gk_int_t(v));
        }
        return gk_obj_new_int_from_ll(v);
    }
    if (bits <= uint64_t(GK_SMALL_INT_MAX)) {
        return GK_OBJ_NEW_SMALL_INT(gk_int_t(bits));
    }
    return gk_obj_new_int_from_ull(bits);
}

// Sign-extends the low `size` bytes of bits.
uint64_t sign_extend(uint64_t bits, size_t size) {
    if (size >= 8) {
        return bits;
    }
    unsigned shift = unsigned(64 - 8 * size);
    return uint64_t(int64_t(bits << shift) >> shift);
}

bool is_big_endian(char struct_type) {
    return struct_type == '>' || struct_type == '!';
}

} // namespace

size_t gk_binary_get_size(char struct_type, char val_type, size_t *palign) {
    if (struct_type != '@' && struct_type != '<' && struct_type != '>' && struct_type != '!') {
        raise_bad_typecode();
    }
    code_t code = checked_code(val_type);
    if (palign != nullptr) {
        *palign = struct_type == '@' ? code.size : 1;
    }
    return code.size;
}

bool gk_binary_is_int_code(char val_type) {
    kind_t kind = code_of(val_type).kind;
    return kind == kind_t::sint || kind == kind_t::uint || kind == kind_t::pad;
}

bool gk_binary_is_unsigned_code(char val_type) {
    return code_of(val_type).kind == kind_t::uint;
}

uint64_t gk_binary_pack(char val_type, gk_obj_t value) {
    code_t code = checked_code(val_type);
    switch (code.kind) {
        case kind_t::sint: return pack_int(value, code.size, true) & (~0ull >> (64 - 8 * code.size));
        case kind_t::uint: return pack_int(value, code.size, false);
        case kind_t::f32: return std::bit_cast<uint32_t>(gk_obj_get_float(value));
        case kind_t::f64: return std::bit_cast<uint64_t>(double(gk_obj_get_float(value)));
        case kind_t::f16: return gk_binary_float_to_half(gk_obj_get_float(value));
        default: raise_bad_typecode();
    }
}

gk_obj_t gk_binary_unpack(char val_type, uint64_t bits) {
    code_t code = checked_code(val_type);
    switch (code.kind) {
        case kind_t::sint: return new_int_64(sign_extend(bits, code.size), true);
        case kind_t::uint: return new_int_64(bits, false);
        case kind_t::f32: return gk_obj_new_float(std::bit_cast<float>(uint32_t(bits)));
        case kind_t::f64: return gk_obj_new_float(gk_float_t(std::bit_cast<double>(bits)));
        case kind_t::f16: return gk_obj_new_float(gk_binary_half_to_float(uint16_t(bits)));
        default: raise_bad_typecode();
    }
}

gk_obj_t gk_binary_get_val_array(char typecode, const void *items, size_t index) {
    // Native storage is aligned, so the common codes are plain loads.
    switch (typecode) {
        case GK_BINARY_BYTEARRAY_TYPECODE:
        case 'B': return GK_OBJ_NEW_SMALL_INT(static_cast<const uint8_t *>(items)[index]);
        case 'b': return GK_OBJ_NEW_SMALL_INT(static_cast<const int8_t *>(items)[index]);
        case 'h': return GK_OBJ_NEW_SMALL_INT(static_cast<const int16_t *>(items)[index]);
        case 'H': return GK_OBJ_NEW_SMALL_INT(static_cast<const uint16_t *>(items)[index]);
        case 'i':
        case 'l': return gk_obj_new_int(static_cast<const int32_t *>(items)[index]);
        case 'I':
        case 'L': return gk_obj_new_int_from_uint(static_cast<const uint32_t *>(items)[index]);
        case 'f': return gk_obj_new_float(static_cast<const float *>(items)[index]);
        default: break;
    }
    size_t size = gk_binary_get_size('@', typecode, nullptr);
    const uint8_t *p = static_cast<const uint8_t *>(items) + index * size;
    return gk_binary_unpack(typecode, uint64_t(gk_binary_get_int(size, false, false, p)));
}

void gk_binary_set_bits_array(char typecode, void *items, size_t index, uint64_t bits) {
    size_t size = code_of(typecode).size;
    gk_binary_set_int(size, false, static_cast<uint8_t *>(items) + index * size, bits);
}

void gk_binary_set_val_array(char typecode, void *items, size_t index, gk_obj_t value) {
    gk_binary_set_bits_array(typecode, items, index, gk_binary_pack(typecode, value));
}

gk_obj_t gk_binary_get_val(char struct_type, char val_type, const uint8_t *p_base, const uint8_t **ptr) {
    size_t align;
    size_t size = gk_binary_get_size(struct_type, val_type, &align);
    const uint8_t *p = p_base + GK_ALIGN_UP(size_t(*ptr - p_base), align);
    *ptr = p + size;
    return gk_binary_unpack(val_type, uint64_t(gk_binary_get_int(size, false, is_big_endian(struct_type), p)));
}

void gk_binary_set_val(char struct_type, char val_type, gk_obj_t value, uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = gk_binary_get_size(struct_type, val_type, &align);
    uint64_t bits = gk_binary_pack(val_type, value);
    uint8_t *p = p_base + GK_ALIGN_UP(size_t(*ptr - p_base), align);
    *ptr = p + size;
    gk_binary_set_int(size, is_big_endian(struct_type), p, bits);
}

long long gk_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value = (value << 8) | src[big_endian ? i : size - 1 - i];
    }
    return (long long)(is_signed ? sign_extend(value, size) : value);
}

void gk_binary_set_int(size_t size, bool big_endian, uint8_t *dest, uint64_t value) {
    for (size_t i = 0; i < size; ++i) {
        dest[big_endian ? size - 1 - i : i] = uint8_t(value);
        value >>= 8;
    }
}

// ---------------------------------------------------------------------------
// Half precision: sign, 5-bit exponent (bias 15), 10-bit mantissa.

uint16_t gk_binary_float_to_half(gk_float_t value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    int exponent = int((bits >> 23) & 0xff);
    uint32_t mantissa = bits & 0x7fffff;
    if (exponent == 0xff) {
        // Infinity keeps a zero mantissa, a NaN a nonzero one.
        uint16_t m = uint16_t(mantissa >> 13);
        if (mantissa != 0 && m == 0) {
            m = 0x200;
        }
        return uint16_t(sign | 0x7c00 | m);
    }
    uint32_t half;
    if (exponent >= 113) {
        // Normal in half precision: rebias by -112 and round by the first
        // dropped bit; a carry out of the mantissa moves into the exponent,
        // and an exponent of 31 or more is infinity.
        half = (uint32_t(exponent - 112) << 10) + (mantissa >> 13) + ((mantissa >> 12) & 1);
    } else if (exponent >= 102) {
        // Subnormal: the mantissa with its leading one, shifted down to units
        // of 2^-24 and rounded the same way (a carry reaches the smallest
        // normal, whose encoding follows on directly).
        uint32_t full = mantissa | 0x800000;
        unsigned shift = unsigned(126 - exponent);
        half = (full >> shift) + ((full >> (shift - 1)) & 1);
    } else {
        half = 0;
    }
    if (half >= 0x7c00) {
        half = 0x7c00;
    }
    return uint16_t(sign | half);
}

gk_float_t gk_binary_half_to_float(uint16_t half) {
    uint32_t sign = uint32_t(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    uint32_t bits;
    if (exponent == 31) {
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: normalise so the leading one becomes implicit.
        exponent = 113;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
    }
    return std::bit_cast<gk_float_t>(bits);
}
