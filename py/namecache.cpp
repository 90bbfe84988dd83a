// The slow paths of the name and attribute caches (see namecache.h): each
// performs the runtime's operation and then fills the pair's entry from what
// a search finds now. The fill runs after the operation, so nothing it does
// changes the operation's result; it takes the key epoch before its own
// searches, so a search that runs user code adding keys (a key's __eq__)
// leaves the entry stale at once.
#include "py/namecache.h"

#include "py/gkstate.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"

gk_name_cache_t gk_name_caches[GK_NAME_CACHE_SIZE];
uint16_t gk_name_site_hints[GK_NAME_SITE_HINTS];

namespace {

void fill_attr(gk_obj_t obj, qstr q) {
    // Names with rules of their own before any dictionary.
    if (q == GK_QSTR___class__ || q == GK_QSTR___next__ || q == GK_QSTR___dict__) {
        return;
    }
    gk_obj_t key = GK_OBJ_NEW_QSTR(q);
    const gk_obj_type_t *type = gk_obj_get_type(obj);
    if (type == &gk_type_module) {
        if (gk_obj_dict_t *globals = gk_obj_cast<gk_obj_module_t>(obj)->globals) {
            if (gk_map_elem_t *elem = gk_map_lookup(&globals->map, key, GK_MAP_LOOKUP)) {
                gk_name_cache_of(globals, q).hint = gk_map_slot_of(&globals->map, elem);
            }
        }
        return;
    }
    gk_name_cache_t &c = gk_name_cache_of(type, q);
    uint64_t epoch = gk_map_key_epoch;
    const gk_obj_type_t *owner;
    gk_map_elem_t *slot;
    if (gk_obj_is_instance_type(type)) {
        gk_map_t *members = &gk_obj_cast<gk_obj_instance_t>(obj)->members;
        if (gk_map_elem_t *elem = gk_map_lookup(members, key, GK_MAP_LOOKUP)) {
            c.hint = gk_map_slot_of(members, elem);
            return;
        }
        if (!gk_obj_class_member_slot(type, q, &owner, &slot)) {
            return;
        }
    } else {
        // A native type answers from its own dictionary when it has no
        // attribute slot of its own.
        if (GK_OBJ_TYPE_HAS_SLOT(type, attr) || !GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            return;
        }
        gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
        slot = gk_map_lookup(map, key, GK_MAP_LOOKUP);
        if (slot == nullptr) {
            return;
        }
        owner = type;
    }
    gk_name_cache_set_class(c, type, owner, gk_map_slot_of(&GK_OBJ_TYPE_GET_SLOT(owner, locals_dict)->map, slot),
                            epoch);
}

}  // namespace

void gk_name_cache_set_class(gk_name_cache_t &c, const gk_obj_type_t *type, const gk_obj_type_t *owner,
                             uint16_t owner_slot, uint64_t epoch) {
    if (c.key != type && c.key != nullptr) {
        gk_name_cache_t &partner = gk_name_cache_partner(c);
        partner.key = c.key;
        partner.owner = c.owner;
        partner.owner_slot = c.owner_slot;
        partner.epoch_low = c.epoch_low;
        partner.epoch_high = c.epoch_high;
    }
    c.key = type;
    c.owner = owner;
    c.owner_slot = owner_slot;
    gk_name_cache_set_epoch(c, epoch);
}

gk_obj_t gk_name_cache_load_global(uint16_t &hint, qstr q) {
    gk_obj_dict_t *globals = GK_STATE_THREAD(dict_globals);
    uint64_t epoch = gk_map_key_epoch;
    gk_obj_t key = GK_OBJ_NEW_QSTR(q);
    if (gk_map_elem_t *elem = gk_map_lookup(&globals->map, key, GK_MAP_LOOKUP)) {
        hint = gk_map_slot_of(&globals->map, elem);
        return elem->value;
    }
    if (GK_STATE_VM(gk_module_builtins_override_dict) == nullptr) {
        gk_name_cache_t &c = gk_name_cache_of(globals, q);
        const gk_map_elem_t *builtin = gk_builtin_elem(q);
        if (builtin != nullptr) {
            c.key = gk_name_cache_builtin_key(globals);
            c.owner = builtin;
            gk_name_cache_set_epoch(c, epoch);
            return builtin->value;
        }
    }
    return gk_load_global(q);  // the override dictionary, or the NameError
}

void gk_name_cache_store(uint16_t &hint, gk_obj_dict_t *dict, qstr q, gk_obj_t value) {
    if (dict->map.is_fixed) {
        gk_obj_dict_store(GK_OBJ_FROM_PTR(dict), GK_OBJ_NEW_QSTR(q), value);  // raises
        return;
    }
    // The dictionary store itself, keeping the slot it found or made.
    gk_map_elem_t *elem = gk_map_lookup(&dict->map, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = value;
    hint = gk_map_slot_of(&dict->map, elem);
}

void gk_name_cache_load_method(gk_obj_t obj, qstr q, gk_obj_t *dest) {
    gk_load_method(obj, q, dest);
    fill_attr(obj, q);
}

gk_obj_t gk_name_cache_load_attr(gk_obj_t obj, qstr q) {
    gk_obj_t value = gk_load_attr(obj, q);
    fill_attr(obj, q);
    return value;
}
