// The int type record: construction and the operation slots.
//
// Small ints live in the object word and the runtime's binary operation does
// their arithmetic inline; it hands an operation to this type when a result
// leaves the small range (turning the left operand into a heap int first) or
// when an operand is not a small int. The arithmetic itself is in
// objint_mpz.cpp.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/args.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Tries the conversions in a fixed order and returns at the first that applies: explicit base,
// int, the type's own unary_op, readable buffer, string, float. Moving a test changes which route
// an argument matching several of them takes.
gk_obj_t int_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 2) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2,
                          (int)n_args);
    }
    // Must precede the read of args[0], which does not exist for a bare int().
    if (n_args == 0) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    gk_obj_t arg = args[0];
    // An explicit base needs text, so int(5, 10) raises TypeError. The base's range is not checked
    // here; it goes to the parser as given.
    if (n_args == 2) {
        if (!gk_obj_is_str_or_bytes(arg)) {
            gk_raise_TypeError(GK_ERROR_TEXT("can't convert non-string with explicit base"));
        }
        size_t len;
        const char *text = gk_obj_str_get_data(arg, &len);
        return gk_parse_num_integer(text, len, (int)gk_obj_get_int(args[1]), nullptr);
    }
    // An int comes back as the same object, small or heap, with no new record made.
    if (gk_obj_is_int(arg)) {
        return arg;
    }
    const gk_obj_type_t *arg_type = gk_obj_get_type(arg);
    // Floats are kept out of this query so that they reach the truncating conversion at the end. A
    // null result means the type offers no int value, and the search goes on.
    if (!gk_obj_is_float(arg) && GK_OBJ_TYPE_HAS_SLOT(arg_type, unary_op)) {
        gk_obj_t value = GK_OBJ_TYPE_GET_SLOT(arg_type, unary_op)(GK_UNARY_OP_INT_MAYBE, arg);
        if (value != GK_OBJ_NULL) {
            return value;
        }
    }
    gk_buffer_info_t info;
    // The buffer's contents are read as decimal text, not as a binary number: the bytes "12" give
    // 12.
    if (gk_get_buffer(arg, &info, GK_BUFFER_READ)) {
        return gk_parse_num_integer(static_cast<const char *>(info.buf), info.len, 10, nullptr);
    }
    if (gk_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *text = gk_obj_str_get_data(arg, &len);
        return gk_parse_num_integer(text, len, 10, nullptr);
    }
    if (gk_obj_is_float(arg)) {
        return gk_obj_new_int_from_float(gk_obj_float_get(arg));
    }
    gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert %s to int"), gk_obj_get_type_str(arg));
}

// Counts the bits of the magnitude, so the sign has no effect: -5 has magnitude 5, binary 101, and
// gives 3.
gk_obj_t int_bit_length(gk_obj_t self) {
    if (gk_obj_is_small_int(self)) {
        gk_int_t v = GK_OBJ_SMALL_INT_VALUE(self);
        // Negating in unsigned arithmetic is defined for every value, including the most negative
        // word. Zero is split off below because __builtin_clz(0) is undefined.
        uint32_t magnitude = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
        return GK_OBJ_NEW_SMALL_INT(magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude));
    }
    const mpz_t *z = &gk_obj_cast<const gk_obj_int_t>(self)->mpz;
    // A heap int can hold zero with no digits; without this test dig[len - 1] would read before
    // the array.
    if (z->len == 0) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    // Only the top digit needs its bits counted; each digit below it adds a full MPZ_DIG_SIZE.
    // With three digits and a top digit of 1 the result is 2 * MPZ_DIG_SIZE + 1. This relies on
    // the top digit being non-zero.
    gk_int_t top = 32 - __builtin_clz(z->dig[z->len - 1]);
    return gk_obj_new_int(gk_int_t(MPZ_DIG_SIZE * (z->len - 1)) + top);
}
GK_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

[[noreturn]] void raise_does_not_fit(size_t length) {
    gk_raise_OverflowError_varg(GK_ERROR_TEXT("value must fit in %d byte(s)"), (int)length);
}

// int.from_bytes(bytes, byteorder="big", *, signed=False): never negative.
gk_obj_t int_from_bytes(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    // The order of entries fixes the indexes into val: 0 bytes, 1 byteorder, 2 signed.
    static const gk_arg_t allowed[] = {
        {GK_QSTR_bytes, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_byteorder, GK_ARG_OBJ, {.u_rom_obj = GK_OBJ_NEW_QSTR(GK_QSTR_big)}},
        {GK_QSTR_signed, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
    };
    gk_arg_val_t val[3];
    // args[0] is the class passed by the class-method wrapper, so parsing starts one past it.
    gk_arg_parse_all(n_args - 1, args + 1, kwargs, 3, allowed, val);
    if (val[2].u_bool) {
        gk_raise_NotImplementedError_varg(GK_ERROR_TEXT("%q=%q"), (qstr)GK_QSTR_signed, (qstr)GK_QSTR_True);
    }
    gk_obj_t order = val[1].u_obj;
    if (order != GK_OBJ_NEW_QSTR(GK_QSTR_little) && order != GK_OBJ_NEW_QSTR(GK_QSTR_big)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), (qstr)GK_QSTR_byteorder);
    }
    bool big_endian = order == GK_OBJ_NEW_QSTR(GK_QSTR_big);
    gk_buffer_info_t info;
    gk_get_buffer_raise(val[0].u_obj, &info, GK_BUFFER_READ);
    const uint8_t *bytes = static_cast<const uint8_t *>(info.buf);
    gk_uint_t value = 0;
    for (size_t i = 0; i < info.len; ++i) {
        // Tested before each shift so that value stays within 30 bits: 0x3fffff takes one more
        // byte and reaches at most 0x3fffffff, while 0x400000 with a byte still to come goes to
        // the big integer. Leading zero bytes never trigger it, however long the buffer.
        if (value > 0x3fffff) {
            // Too long for a word: the whole buffer as a big integer.
            gk_obj_int_t *o = gk_obj_malloc(gk_obj_int_t, &gk_type_int);
            mpz_init_zero(&o->mpz);
            mpz_set_from_bytes(&o->mpz, big_endian, info.len, bytes);
            gk_int_t small;
            if (mpz_as_int_checked(&o->mpz, &small) && GK_SMALL_INT_FITS(small)) {
                return GK_OBJ_NEW_SMALL_INT(small);
            }
            return GK_OBJ_FROM_PTR(o);
        }
        // Takes the most significant byte first in either order, walking a little-endian buffer
        // from its end: 01 02 gives 258 as big, 513 as little.
        value = (value << 8) | bytes[big_endian ? i : info.len - 1 - i];
    }
    return gk_obj_new_int_from_uint(value);
}
GK_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);

// int.to_bytes(length=1, byteorder="big", *, signed=False). A negative value
// needs signed=True whatever the length.
gk_obj_t int_to_bytes(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_length, GK_ARG_INT, {.u_int = 1}},
        {GK_QSTR_byteorder, GK_ARG_OBJ, {.u_rom_obj = GK_OBJ_NEW_QSTR(GK_QSTR_big)}},
        {GK_QSTR_signed, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
    };
    gk_arg_val_t val[3];
    gk_arg_parse_all(n_args - 1, args + 1, kwargs, 3, allowed, val);
    gk_obj_t self = args[0];
    // Checked while still signed; converted to size_t, -1 would become a huge length.
    if (val[0].u_int < 0) {
        gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
    }
    size_t length = size_t(val[0].u_int);
    bool big_endian = val[1].u_obj != GK_OBJ_NEW_QSTR(GK_QSTR_little);
    bool is_signed = val[2].u_bool;
    if (!gk_obj_is_int(self)) {
        self = GK_OBJ_NEW_SMALL_INT(gk_obj_get_int(self)); // bool
    }
    // Past this point a negative value implies is_signed, which the range check and sign fill
    // below depend on.
    if (!is_signed && gk_obj_int_sign(self) < 0) {
        raise_does_not_fit(length);
    }
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(length == 0 ? 1 : length));
    if (gk_obj_is_small_int(self)) {
        gk_int_t v = GK_OBJ_SMALL_INT_VALUE(self);
        if (length == 0) {
            // Only zero fits in no bytes, signed or not.
            if (v != 0) {
                raise_does_not_fit(length);
            }
        } else if (length < 4) {
            // First value too large for the length: one byte gives 256 unsigned, or 128 signed,
            // accepting -128 to 127. Four or more bytes hold any small int and skip the check.
            long long limit = 1LL << (8 * length - (is_signed ? 1 : 0));
            if (v >= limit || (is_signed && v < -limit)) {
                raise_does_not_fit(length);
            }
        }
        // Fills every byte with the sign first, as the loop writes at most the low four; shifting
        // a 32-bit value further would be undefined. -2 in six signed big-endian bytes becomes ff
        // ff ff ff ff fe.
        std::memset(buf, v < 0 ? 0xff : 0x00, length);
        for (size_t i = 0; i < length && i < 4; ++i) {
            buf[big_endian ? length - 1 - i : i] = uint8_t(uint32_t(v) >> (8 * i));
        }
    } else if (!mpz_as_bytes(&gk_obj_cast<const gk_obj_int_t>(self)->mpz, big_endian, is_signed, length, buf)) {
        raise_does_not_fit(length);
    }
    gk_obj_t result = gk_obj_new_bytes(buf, length);
    m_free(buf);
    return result;
}
GK_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

}  // namespace

// `classmethod` belongs to the class machinery; until it is linked this weak,
// inert record stands in (the same one bytes.fromhex uses).
extern const gk_obj_type_t gk_type_classmethod __attribute__((weak));

namespace {

// The class-method wrapper (same layout as the class machinery's record).
struct int_classmethod_t {
    gk_obj_base_t base;
    gk_obj_t fun;
};
// The method table must name this wrapper, not the bare function: int_from_bytes expects the class
// ahead of the caller's arguments.
const int_classmethod_t int_from_bytes_obj = {{&gk_type_classmethod}, GK_OBJ_FROM_PTR(&int_from_bytes_fun_obj)};

const gk_rom_map_elem_t int_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_bit_length), GK_ROM_PTR(&int_bit_length_obj)},
    {GK_ROM_QSTR(GK_QSTR_from_bytes), GK_ROM_PTR(&int_from_bytes_obj)},
    {GK_ROM_QSTR(GK_QSTR_to_bytes), GK_ROM_PTR(&int_to_bytes_obj)},
};
GK_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_int, GK_QSTR_int, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_PRINT_JSON,
                         make_new, int_make_new,
                         locals_dict, &int_locals_dict,
                         print, gk_obj_int_print,
                         unary_op, gk_obj_int_unary_op,
                         binary_op, gk_obj_int_binary_op);
