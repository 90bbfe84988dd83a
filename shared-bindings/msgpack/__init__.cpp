// The msgpack module: pack(obj, stream, *, default=None) and
// unpack(stream, *, ext_hook=None, use_list=True) around the codec of
// shared-module/msgpack, and the ExtType class.
//
// `default` and `ext_hook` must be None or a function: a plain one, a
// closure (a function that captures variables) or a bound method.
#include "shared-bindings/msgpack/__init__.h"

#include "py/args.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "shared-bindings/msgpack/ExtType.h"

namespace {

// Checks the arguments of pack and unpack, then passes them to the codec, which does all the
// stream work. Both entry points parse into a local array, use this helper to vet their optional
// callback, and only then call the codec. The helper accepts None, or an object whose type has one
// of three names. An instance with a __call__ method goes by the name of its class, so being
// callable is not enough.
bool is_function_or_none(gk_obj_t fn) {
    if (fn == gk_const_none) {
        return true;
    }
    qstr name = gk_obj_get_type(fn)->name;
    return name == GK_QSTR_function || name == GK_QSTR_closure || name == GK_QSTR_bound_method;
}

gk_obj_t msgpack_pack(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    // The rows must stay in the order of the enum above, since the parsed values are picked out by
    // those indexes.
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_obj, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_stream, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_default, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all(n_args, pos_args, kw_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Checked before the codec runs, so a bad default raises with nothing written to the stream.
    if (!is_function_or_none(args[ARG_default].u_obj)) {
        gk_raise_ValueError(GK_ERROR_TEXT("default is not a function"));
    }
    common_hal_msgpack_pack(args[ARG_obj].u_obj, args[ARG_stream].u_obj, args[ARG_default].u_obj);
    return gk_const_none;
}
// The minimum of 0 positional arguments lets obj and stream be given by keyword; the REQUIRED
// flags still make the parser insist on them.
GK_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 0, msgpack_pack);

gk_obj_t msgpack_unpack(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_stream, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_ext_hook, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_use_list, GK_ARG_KW_ONLY | GK_ARG_BOOL, {.u_bool = true}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all(n_args, pos_args, kw_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // As in pack, the check comes first, so a bad ext_hook raises before a byte is consumed from
    // the stream.
    if (!is_function_or_none(args[ARG_ext_hook].u_obj)) {
        gk_raise_ValueError(GK_ERROR_TEXT("ext_hook is not a function"));
    }
    return common_hal_msgpack_unpack(args[ARG_stream].u_obj, args[ARG_ext_hook].u_obj, args[ARG_use_list].u_bool);
}
GK_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 0, msgpack_unpack);

const gk_rom_map_elem_t msgpack_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_msgpack)},
    {GK_ROM_QSTR(GK_QSTR_ExtType), GK_ROM_PTR(&mod_msgpack_exttype_type)},
    {GK_ROM_QSTR(GK_QSTR_pack), GK_ROM_PTR(&msgpack_pack_obj)},
    {GK_ROM_QSTR(GK_QSTR_unpack), GK_ROM_PTR(&msgpack_unpack_obj)},
};
GK_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(msgpack, msgpack_module_globals);
