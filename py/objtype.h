// The type `type` and the classes built at run time.
//
// Every type descriptor's header names gk_type_type. Native types are
// constant records; classes made by the class statement or type(name, bases,
// dict) are heap records (zero-filled, room for every slot) whose slots are
// the generic instance handlers here. Those handlers search the class
// hierarchy depth-first, left to right, for the special method of the slot
// and fall through to a native base type's own slot. An instance keeps its
// attributes in `members`; a class with a native base keeps the native
// object in subobj[0] (a placeholder until that object is built).
#pragma once

#include "py/map.h"
#include "py/obj.h"

// The type record behind a type object (the caller has checked it is one).
inline const gk_obj_type_t *gk_obj_as_type(gk_obj_t o) {
    return static_cast<const gk_obj_type_t *>(GK_OBJ_TO_PTR(o));
}
inline bool gk_obj_is_type_obj(gk_obj_t o) {
    return gk_obj_is_exact_type(o, &gk_type_type);
}
// True if `type` is `base` or derives from it through parent slots.
bool gk_obj_type_is_subclass(const gk_obj_type_t *type, const gk_obj_type_t *base);
// The same on objects: false when `type` is not a type object.
bool gk_obj_is_subclass_fast(gk_obj_t type, gk_obj_t cls);

// An instance of a run-time class.
struct gk_obj_instance_t {
    gk_obj_base_t base;
    gk_map_t members;
    gk_obj_t subobj[];  // the native base object, when the class has one
};

// Names ever stored into the members of any instance, one bit per qstr
// number modulo the set's size (names share bits). A name whose bit is clear
// is in no instance's members, so its load can go straight to the class.
// Every addition to members goes through gk_obj_instance_add_member, which
// sets the bit first. Bits are never cleared, not even between runs (where
// the numbers name other strings): a bit set in excess only sends a load
// the longer way, through the members.
constexpr size_t GK_INSTANCE_MEMBER_NAME_BITS = 2048;
extern uint32_t gk_instance_member_names[GK_INSTANCE_MEMBER_NAME_BITS / 32];
GK_ALWAYSINLINE bool gk_obj_instance_name_may_be_member(qstr q) {
    size_t bit = q % GK_INSTANCE_MEMBER_NAME_BITS;
    return (gk_instance_member_names[bit / 32] >> (bit % 32)) & 1;
}
// The members slot of `q` in `o`, added (value null) when absent.
inline gk_map_elem_t *gk_obj_instance_add_member(gk_obj_instance_t *o, qstr q) {
    size_t bit = q % GK_INSTANCE_MEMBER_NAME_BITS;
    gk_instance_member_names[bit / 32] |= uint32_t(1) << (bit % 32);
    return gk_map_add_uncounted(&o->members, GK_OBJ_NEW_QSTR(q));
}

// Whether a store of `attr` on an instance of the run-time class `type`,
// one with HAS_SPECIAL_ACCESSORS, goes straight into the members as its
// attr slot would put it there: no class of the hierarchy holds attr or
// __setattr__, as remembered from the slot's own searches (false when not
// remembered: the attr slot then answers).
bool gk_obj_instance_store_is_plain(const gk_obj_type_t *type, qstr attr);

// Where the lookup of `attr` on an instance of the run-time class `type`
// finds it when the instance lacks it: the class whose dictionary holds it
// and its slot there. False when the search meets a native type first or
// finds nothing (such names take the full lookup every time). Runs no
// conversion; a key comparison may run user code.
bool gk_obj_class_member_slot(const gk_obj_type_t *type, qstr attr, const gk_obj_type_t **owner,
                              gk_map_elem_t **slot);

// A new instance of `cls`; *native_base (when given) receives the native
// base type or null.
gk_obj_t gk_obj_new_instance(const gk_obj_type_t *cls, const gk_obj_type_t **native_base);
// Raises NotImplementedError while a native sub-object is not built yet.
void gk_obj_assert_native_inited(gk_obj_t native);
// `o` itself when its type is `native_type`, its native sub-object when its
// class derives from that type, else null.
gk_obj_t gk_obj_cast_to_native_base(gk_obj_t o, const gk_obj_type_t *native_type);
bool gk_obj_instance_is_callable(gk_obj_t self);

// The wrappers of class bodies and super.
struct gk_obj_static_class_method_t {
    gk_obj_base_t base;
    gk_obj_t fun;
};
struct gk_obj_property_t {
    gk_obj_base_t base;
    gk_obj_t proxy[3];  // getter, setter, deleter (None when absent)
};
extern const gk_obj_type_t gk_type_staticmethod;
extern const gk_obj_type_t gk_type_classmethod;
extern const gk_obj_type_t gk_type_property;
extern const gk_obj_type_t gk_type_super;
