// The type `object`, the root of every class.
//
// object() returns a bare record holding only the header. The dictionary
// carries the defaults that classes reach through super() or directly:
// __init__ (accepts self), __new__(cls), __setattr__ and __delattr__, the
// last three for instances of run-time classes only.
#include "py/map.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Extra arguments are refused before anything is allocated. Positional and keyword arguments are
// added together for the message, so object(1, a=2) reports that 0 are taken and 2 were given.
gk_obj_t object_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_args != 0 || n_kw != 0) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                          0, (int)(n_args + n_kw));
    }
    return GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, type));
}

// Does nothing, so that a chain of super().__init__() calls has somewhere to end.
gk_obj_t object___init__(gk_obj_t self) {
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

gk_obj_t object___new__(gk_obj_t cls) {
    // The order of the two tests matters: cls may be read as a type record only once it is known
    // to be a type. A built-in type such as int passes the first test and is refused by the
    // second.
    if (!gk_obj_is_exact_type(cls, &gk_type_type) ||
        !gk_obj_is_instance_type(gk_obj_cast<const gk_obj_type_t>(cls))) {
        gk_raise_TypeError(GK_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    return gk_obj_new_instance(gk_obj_cast<const gk_obj_type_t>(cls), nullptr);
}
GK_DEFINE_CONST_FUN_OBJ_1(object___new___obj, object___new__);
// __new__ is a static method: super().__new__(cls) passes the class itself.
const gk_obj_static_class_method_t object___new___static = {{&gk_type_staticmethod}, GK_OBJ_FROM_PTR(&object___new___obj)};

// Both callers run this before treating self as a gk_obj_instance_t, because only instances of
// run-time classes have the members map they go on to use. The name is checked here too, since
// they intern it next.
void check_user_instance(gk_obj_t self, gk_obj_t name) {
    if (!gk_obj_is_obj(self) || !gk_obj_is_instance_type(gk_obj_get_type(self))) {
        gk_raise_TypeError(GK_ERROR_TEXT("arg must be user-type"));
    }
    if (!gk_obj_is_str(name)) {
        gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
    }
}

// Writes straight to the instance's storage, so a class with its own __setattr__ can finish the
// store here without calling itself again. An attribute that gk_obj_exception_store_own_attr takes
// is not added to members; any other name is added, or found, there.
gk_obj_t object___setattr__(gk_obj_t self, gk_obj_t name, gk_obj_t value) {
    check_user_instance(self, name);
    qstr attr = gk_obj_str_intern_checked(name);
    if (!gk_obj_exception_store_own_attr(self, attr, value)) {
        gk_obj_instance_add_member(gk_obj_cast<gk_obj_instance_t>(self), attr)->value = value;
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

// Looks only in the instance's own members, so deleting a name that exists just on the class
// raises AttributeError.
gk_obj_t object___delattr__(gk_obj_t self, gk_obj_t name) {
    check_user_instance(self, name);
    gk_map_t *members = &gk_obj_cast<gk_obj_instance_t>(self)->members;
    // Lookup and removal are one step, and null means the name was not there. The key has to be
    // the interned qstr, the form under which __setattr__ adds members.
    if (gk_map_lookup(members, GK_OBJ_NEW_QSTR(gk_obj_str_intern_checked(name)), GK_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        gk_raise_AttributeError(GK_ERROR_TEXT("no such attribute"));
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

// __new__ is entered through its staticmethod wrapper; the other three are plain function objects
// whose first parameter is the instance.
const gk_rom_map_elem_t object_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___init__), GK_ROM_PTR(&object___init___obj)},
    {GK_ROM_QSTR(GK_QSTR___new__), GK_ROM_PTR(&object___new___static)},
    {GK_ROM_QSTR(GK_QSTR___setattr__), GK_ROM_PTR(&object___setattr___obj)},
    {GK_ROM_QSTR(GK_QSTR___delattr__), GK_ROM_PTR(&object___delattr___obj)},
};
GK_DEFINE_CONST_DICT(object_locals_dict, object_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_object, GK_QSTR_object, GK_TYPE_FLAG_NONE,
                         make_new, object_make_new,
                         locals_dict, &object_locals_dict);
