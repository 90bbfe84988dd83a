// The zlib module: one-shot decompression (zlib.decompress).
#include "shared-bindings/zlib/__init__.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objmodule.h"

namespace {

// decompress(data, wbits=0, bufsize=None): the third argument is taken for
// compatibility and ignored (the output grows as it needs to).
gk_obj_t zlib_decompress(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_data, ARG_wbits, ARG_bufsize };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_data, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_wbits, GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_bufsize, GK_ARG_OBJ, {.u_rom_obj = gk_const_none}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_buffer_info_t data;
    gk_get_buffer_raise(val[ARG_data].u_obj, &data, GK_BUFFER_READ);
    return shared_module_zlib_decompress(static_cast<const uint8_t *>(data.buf), data.len, val[ARG_wbits].u_int);
}
GK_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

const gk_rom_map_elem_t zlib_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_zlib)},
    {GK_ROM_QSTR(GK_QSTR_decompress), GK_ROM_PTR(&zlib_decompress_obj)},
};
GK_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(zlib, zlib_module_globals);
