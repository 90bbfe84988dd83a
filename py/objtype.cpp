// The type `type`, minimal form: type records as objects.
//
// Printing gives "<class 'name'>"; calling a type calls its make_new slot;
// attributes come from the type's constant dictionary (and __name__). Classes
// created at run time extend this record with the class machinery later.
#include "py/objtype.h"

#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

void type_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_printf(print, "<class '%q'>", gk_obj_as_type(self)->name);
}

gk_obj_t type_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_type_t *type = gk_obj_as_type(self);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("cannot create '%q' instances"), type->name);
    }
    return GK_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

void type_attr(gk_obj_t self, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return;  // stores to native types are not allowed
    }
    const gk_obj_type_t *type = gk_obj_as_type(self);
    if (attr == GK_QSTR___name__) {
        dest[0] = GK_OBJ_NEW_QSTR(type->name);
        return;
    }
    // Search the type and its bases.
    for (;;) {
        if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
            gk_map_elem_t *elem = gk_map_lookup(map, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP);
            if (elem != nullptr) {
                gk_convert_member_lookup(GK_OBJ_NULL, type, elem->value, dest);
                return;
            }
        }
        if (!GK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = GK_OBJ_TYPE_GET_SLOT(type, parent);
        if (gk_obj_is_exact_type(GK_OBJ_FROM_PTR(parent), &gk_type_tuple)) {
            return;  // several bases: the class machinery's concern
        }
        type = static_cast<const gk_obj_type_t *>(parent);
    }
}

}  // namespace

bool gk_obj_type_is_subclass(const gk_obj_type_t *type, const gk_obj_type_t *base) {
    for (;;) {
        if (type == base) {
            return true;
        }
        if (!GK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = GK_OBJ_TYPE_GET_SLOT(type, parent);
        if (gk_obj_is_exact_type(GK_OBJ_FROM_PTR(parent), &gk_type_tuple)) {
            size_t len;
            gk_obj_t *items;
            gk_obj_tuple_get(GK_OBJ_FROM_PTR(parent), &len, &items);
            for (size_t i = 0; i + 1 < len; ++i) {
                if (gk_obj_type_is_subclass(gk_obj_as_type(items[i]), base)) {
                    return true;
                }
            }
            if (len == 0) {
                return false;
            }
            type = gk_obj_as_type(items[len - 1]);
        } else {
            type = static_cast<const gk_obj_type_t *>(parent);
        }
    }
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_type, GK_QSTR_type, GK_TYPE_FLAG_NONE,
                         print, type_print,
                         call, type_call,
                         attr, type_attr);
