// aesio.AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8).
//
// The key is any readable buffer of 16, 24 or 32 bytes; the IV, when given,
// a readable buffer of exactly 16 bytes. An IV that is not a buffer at all is
// a TypeError: taking it for "no IV" would quietly chain or count from
// zeros. encrypt_into and decrypt_into copy the source into the destination
// (overlapping views of one buffer included, as a move) and transform the
// destination in place; their checks come before anything is written.
#include "shared-bindings/aesio/AES.h"

#include <cstring>

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Turns Python calls on an AES object into checked calls to the common_hal_aesio_aes functions,
// which do the cipher work. Construction and rekey share the key and IV checks, while construction
// and the mode setter share the mode check, so a bad value raises the same error from either entry
// point. Both encrypt_into and decrypt_into run through transform_into, whose length rules depend
// on the mode held in the object at the time of the call. That object also carries the chaining
// state from one call to the next, so the order of calls affects the output in the chained modes.
aesio_aes_obj_t *as_aes(gk_obj_t self) {
    return gk_obj_cast<aesio_aes_obj_t>(self);
}

// Fills in the caller's buffer record without copying the key, so key->buf points at the bytes of
// key_obj. A 20-byte key is readable but still raises ValueError.
void get_key(gk_obj_t key_obj, gk_buffer_info_t *key) {
    gk_get_buffer_raise(key_obj, key, GK_BUFFER_READ);
    if (!AES_key_length_valid(key->len)) {
        gk_raise_ValueError(GK_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
}

// The 16 bytes of an IV argument, or null for None.
const uint8_t *get_iv(gk_obj_t iv_obj) {
    if (iv_obj == gk_const_none) {
        return nullptr;
    }
    // Only this descriptor is local. The returned pointer refers to the bytes of iv_obj, so it
    // must be used while that object is alive and unchanged.
    gk_buffer_info_t iv;
    gk_get_buffer_raise(iv_obj, &iv, GK_BUFFER_READ);
    gk_arg_validate_length(iv.len, AES_BLOCKLEN, GK_QSTR_IV);
    return static_cast<const uint8_t *>(iv.buf);
}

// The number is checked while it is still a plain integer, so the cast only ever sees a supported
// mode.
AES_MODE get_mode(gk_int_t mode) {
    if (!common_hal_aesio_aes_mode_valid(mode)) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return AES_MODE(mode);
}

gk_obj_t aesio_aes_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    // The entries must stay in the order of the ARG_ enum, because val is indexed by it.
    // segment_size is taken as a plain object, so its type is not checked either.
    static const gk_arg_t allowed[] = {
        {GK_QSTR_key, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_mode, GK_ARG_INT, {.u_int = AES_MODE_ECB}},
        {GK_QSTR_IV, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},
        {GK_QSTR_counter, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},
        {GK_QSTR_segment_size, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},  // ignored
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_buffer_info_t key;
    get_key(val[ARG_key].u_obj, &key);
    AES_MODE mode = get_mode(val[ARG_mode].u_int);
    const uint8_t *iv = get_iv(val[ARG_IV].u_obj);
    // Allocation comes after the key, mode and IV checks, so a rejected argument creates no
    // object.
    aesio_aes_obj_t *self = gk_obj_malloc(aesio_aes_obj_t, type);
    common_hal_aesio_aes_construct(self, static_cast<const uint8_t *>(key.buf), key.len, iv, mode,
                                   val[ARG_counter].u_obj);
    return GK_OBJ_FROM_PTR(self);
}

enum class direction_t { encrypt, decrypt };

// Common body of both directions. CTR has no length rule of its own here, so any length passes as
// long as both buffers agree.
gk_obj_t transform_into(gk_obj_t self_in, gk_obj_t src_obj, gk_obj_t dest_obj, direction_t direction) {
    aesio_aes_obj_t *self = as_aes(self_in);
    gk_buffer_info_t src, dest;
    gk_get_buffer_raise(src_obj, &src, GK_BUFFER_READ);
    gk_get_buffer_raise(dest_obj, &dest, GK_BUFFER_WRITE);
    if (src.len != dest.len) {
        gk_raise_ValueError(GK_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // ECB takes exactly one block: 32 bytes raise here, and so does an empty buffer.
    if (self->mode == AES_MODE_ECB && src.len != AES_BLOCKLEN) {
        gk_raise_ValueError(GK_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // For CBC, 32 bytes pass and 20 raise (20 % 16 is 4). An empty buffer passes, since 0 % 16 is
    // 0.
    if (self->mode == AES_MODE_CBC && src.len % AES_BLOCKLEN != 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    uint8_t *buffer = static_cast<uint8_t *>(dest.buf);
    // The equal-length check above is what keeps this copy inside dest. With partly overlapping
    // views, the source bytes in the shared part are overwritten too.
    memmove(buffer, src.buf, src.len);
    if (direction == direction_t::encrypt) {
        common_hal_aesio_aes_encrypt(self, buffer, dest.len);
    } else {
        common_hal_aesio_aes_decrypt(self, buffer, dest.len);
    }
    return gk_const_none;
}

gk_obj_t aesio_aes_encrypt_into(gk_obj_t self, gk_obj_t src, gk_obj_t dest) {
    return transform_into(self, src, dest, direction_t::encrypt);
}
GK_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

gk_obj_t aesio_aes_decrypt_into(gk_obj_t self, gk_obj_t src, gk_obj_t dest) {
    return transform_into(self, src, dest, direction_t::decrypt);
}
GK_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

// rekey(key, IV=None): a new key and chaining value; the mode stays.
gk_obj_t aesio_aes_rekey(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_key, ARG_IV };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_key, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_IV, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    // args[0] is the AES object itself, so parsing starts one past it and the count drops by one.
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_buffer_info_t key;
    get_key(val[ARG_key].u_obj, &key);
    // Key and IV are both checked before the object is touched, so a 16-byte key with a 12-byte IV
    // raises and leaves the old key in use.
    const uint8_t *iv = get_iv(val[ARG_IV].u_obj);
    common_hal_aesio_aes_rekey(as_aes(args[0]), static_cast<const uint8_t *>(key.buf), key.len, iv);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(aesio_aes_rekey_obj, 2, aesio_aes_rekey);

gk_obj_t aesio_aes_get_mode(gk_obj_t self) {
    return GK_OBJ_NEW_SMALL_INT(as_aes(self)->mode);
}
GK_DEFINE_CONST_FUN_OBJ_1(aesio_aes_get_mode_obj, aesio_aes_get_mode);

gk_obj_t aesio_aes_set_mode(gk_obj_t self, gk_obj_t mode) {
    // get_mode raises before the setter is called, so an unsupported number leaves the current
    // mode in place.
    common_hal_aesio_aes_set_mode(as_aes(self), get_mode(gk_obj_get_int(mode)));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(aesio_aes_set_mode_obj, aesio_aes_set_mode);

// The slots are getter, setter and deleter; with none for the last, mode can be read and assigned
// but not deleted.
const gk_obj_property_t aesio_aes_mode_obj = {
    {&gk_type_property},
    {GK_ROM_PTR(&aesio_aes_get_mode_obj), GK_ROM_PTR(&aesio_aes_set_mode_obj), GK_ROM_NONE},
};

const gk_rom_map_elem_t aesio_aes_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_AES)},
    {GK_ROM_QSTR(GK_QSTR_encrypt_into), GK_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {GK_ROM_QSTR(GK_QSTR_decrypt_into), GK_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {GK_ROM_QSTR(GK_QSTR_rekey), GK_ROM_PTR(&aesio_aes_rekey_obj)},
    {GK_ROM_QSTR(GK_QSTR_mode), GK_ROM_PTR(&aesio_aes_mode_obj)},
};
GK_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_dict_table);

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, GK_QSTR_AES, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, aesio_aes_make_new,
    locals_dict, &aesio_aes_locals_dict);
