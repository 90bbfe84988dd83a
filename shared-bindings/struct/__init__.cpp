// The struct module: argument handling around the record layer of
// shared-module/struct (see __init__.h for formats and errors).
//
// calcsize returns the exact 64-bit size (a big int past the small-int
// range). unpack takes any readable buffer, whose length must equal the
// record's; unpack_from and pack_into take an offset, negative counting from
// the end of the buffer.
#include "shared-bindings/struct/__init__.h"

#include "py/args.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_t struct_calcsize(gk_obj_t format) {
    return gk_obj_new_int_from_uint64(shared_modules_struct_calcsize(format));
}
GK_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

gk_obj_t struct_pack(size_t n_args, const gk_obj_t *args) {
    return shared_modules_struct_pack(args[0], n_args - 1, args + 1);
}
GK_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

gk_obj_t struct_pack_into(size_t n_args, const gk_obj_t *args) {
    shared_modules_struct_pack_into(args[0], args[1], gk_obj_get_int(args[2]), n_args - 3, args + 3);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// unpack(format, data): a third argument is accepted and not used.
gk_obj_t struct_unpack(size_t n_args, const gk_obj_t *args) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[1], &info, GK_BUFFER_READ);
    const uint8_t *start = static_cast<const uint8_t *>(info.buf);
    return shared_modules_struct_unpack_from(args[0], start, start + info.len, true);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

gk_obj_t struct_unpack_from(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_format, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_offset, GK_ARG_INT, {.u_int = 0}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all(n_args, pos_args, kw_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[ARG_buffer].u_obj, &info, GK_BUFFER_READ);
    gk_int_t offset = args[ARG_offset].u_int;
    if (offset < 0) {
        offset += gk_int_t(info.len);
        if (offset < 0) {
            gk_raise_RuntimeError(GK_ERROR_TEXT("Buffer too small"));
        }
    }
    if (size_t(offset) > info.len) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("buffer too small"));
    }
    const uint8_t *start = static_cast<const uint8_t *>(info.buf);
    return shared_modules_struct_unpack_from(args[ARG_format].u_obj, start + offset, start + info.len, false);
}
GK_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

const gk_rom_map_elem_t struct_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_struct)},
    {GK_ROM_QSTR(GK_QSTR_calcsize), GK_ROM_PTR(&struct_calcsize_obj)},
    {GK_ROM_QSTR(GK_QSTR_pack), GK_ROM_PTR(&struct_pack_obj)},
    {GK_ROM_QSTR(GK_QSTR_pack_into), GK_ROM_PTR(&struct_pack_into_obj)},
    {GK_ROM_QSTR(GK_QSTR_unpack), GK_ROM_PTR(&struct_unpack_obj)},
    {GK_ROM_QSTR(GK_QSTR_unpack_from), GK_ROM_PTR(&struct_unpack_from_obj)},
};
GK_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(struct, struct_module_globals);
