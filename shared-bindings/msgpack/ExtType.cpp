// msgpack.ExtType(code, data), with writable `code` and `data` properties.
//
// Every ExtType has a code in 0..127, whether made by the constructor, by
// setting `code` or by unpacking, so packing one always writes a code the
// reader hands back unchanged.
#include "shared-bindings/msgpack/ExtType.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Implements the ExtType class as a small heap object with two fields reached through properties.
// The constructor parses its arguments and hands them to mod_msgpack_exttype_new, which C code can
// also call directly. That function and the code setter are the two places here that write the
// code, and both test it against this limit first. The data is stored as given, without a check.
constexpr gk_int_t CODE_MAX = 127;

mod_msgpack_extype_obj_t *as_exttype(gk_obj_t self) {
    return gk_obj_cast<mod_msgpack_extype_obj_t>(self);
}

// The type argument is left unnamed because the factory always allocates with
// mod_msgpack_exttype_type.
gk_obj_t exttype_make_new(const gk_obj_type_t *, size_t n_args, size_t n_kw, const gk_obj_t *all_args) {
    enum { ARG_code, ARG_data };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_code, GK_ARG_REQUIRED | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_data, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all_kw_array(n_args, n_kw, all_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Parsing only converts the arguments; the range check happens in the factory.
    return mod_msgpack_exttype_new(args[ARG_code].u_int, args[ARG_data].u_obj);
}

gk_obj_t exttype_get_code(gk_obj_t self) { return GK_OBJ_NEW_SMALL_INT(as_exttype(self)->code); }
GK_DEFINE_CONST_FUN_OBJ_1(exttype_get_code_obj, exttype_get_code);

gk_obj_t exttype_set_code(gk_obj_t self, gk_obj_t code_in) {
    gk_int_t code = gk_obj_get_int(code_in);
    // The test precedes the store, so a refused value leaves the old code in place: 127 is
    // accepted, 128 and -1 are not. The error here is an AttributeError, while the constructor
    // raises ValueError.
    if (code < 0 || code > CODE_MAX) {
        gk_raise_AttributeError(GK_ERROR_TEXT("code outside range 0~127"));
    }
    as_exttype(self)->code = code;
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(exttype_set_code_obj, exttype_set_code);

// The three slots are getter, setter and deleter; None in the last means the property cannot be
// deleted.
const gk_obj_property_t exttype_code_obj = {
    {&gk_type_property},
    {GK_ROM_PTR(&exttype_get_code_obj), GK_ROM_PTR(&exttype_set_code_obj), GK_ROM_NONE},
};

gk_obj_t exttype_get_data(gk_obj_t self) { return as_exttype(self)->data; }
GK_DEFINE_CONST_FUN_OBJ_1(exttype_get_data_obj, exttype_get_data);

gk_obj_t exttype_set_data(gk_obj_t self, gk_obj_t data) {
    as_exttype(self)->data = data;
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(exttype_set_data_obj, exttype_set_data);

const gk_obj_property_t exttype_data_obj = {
    {&gk_type_property},
    {GK_ROM_PTR(&exttype_get_data_obj), GK_ROM_PTR(&exttype_set_data_obj), GK_ROM_NONE},
};

const gk_rom_map_elem_t exttype_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_code), GK_ROM_PTR(&exttype_code_obj)},
    {GK_ROM_QSTR(GK_QSTR_data), GK_ROM_PTR(&exttype_data_obj)},
};
GK_DEFINE_CONST_DICT(exttype_locals_dict, exttype_locals_dict_table);

}  // namespace

gk_obj_t mod_msgpack_exttype_new(gk_int_t code, gk_obj_t data) {
    // Validating before the allocation means a bad code creates no object.
    gk_arg_validate_int_range(code, 0, CODE_MAX, GK_QSTR_code);
    mod_msgpack_extype_obj_t *self = gk_obj_malloc(mod_msgpack_extype_obj_t, &mod_msgpack_exttype_type);
    self->code = code;
    self->data = data;
    return GK_OBJ_FROM_PTR(self);
}

// The locals hold property objects, not just functions, so the type carries the special accessors
// flag.
GK_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, GK_QSTR_ExtType, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, exttype_make_new,
    locals_dict, &exttype_locals_dict);
