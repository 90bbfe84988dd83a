// Caches of the interpreter's name and attribute lookups.
//
// LOAD_NAME, LOAD_GLOBAL, STORE_NAME, STORE_GLOBAL, LOAD_ATTR, LOAD_METHOD
// and STORE_ATTR remember where a name was found, per (table owner, name):
// the globals dictionary or a module's globals and the name, or an object's
// type and the name. The entry is one of a fixed table indexed by a hash of
// the pair, not a slot beside the code: the bytecode stays as compiled (a
// stored module file runs as it is), one site reaches objects of several
// classes (a loop over tasks of four kinds), and the instances of one class
// keep their attributes in the same slots. Pairs that share an entry take
// turns in it; nothing is allocated or freed with code or classes, and an
// entry left by objects that are gone answers nothing wrongly, because
// every use checks the entry against the live objects:
//   - `hint` is the slot where the name was last found in a table (an
//     instance's members, the globals, a module's globals). It is used only
//     when that slot of the table in hand holds the name itself, so a table
//     grown, cleared or replaced, a name deleted, or another pair's entry
//     merely misses; the value is read from the slot, so a rebinding is seen.
//   - a class entry (`key` = the type) names the class whose dictionary
//     answered (`owner`) and the slot there (`owner_slot`), which must still
//     hold the name. The answer of the type's own dictionary (owner == key)
//     needs nothing more: that dictionary is searched first. A member found
//     in a base needs also that no dictionary before it has gained the name:
//     no map has gained a key since (gk_map_key_epoch unchanged; a class made
//     at a freed class's address advances it too). That an instance's own
//     members lack the name is checked at each use
//     (gk_obj_instance_name_may_be_member, then the members themselves), and
//     so is the class's HAS_SPECIAL_ACCESSORS: with it, a property's getter
//     is called and any member other than a function bound to the instance
//     takes the full lookup (its __get__); a staticmethod or classmethod, or
//     a native type with an attr slot, takes the full lookup too. The class
//     hierarchy search of the instance slots (objtype.cpp) answers from the
//     same entries.
//   - a built-in entry (`key` = the globals dictionary's address plus 1, an
//     odd word no type has) holds the built-in module's entry of the name,
//     valid while no map has gained a key (so neither have the globals) and
//     no builtins override dictionary is set.
// No entry holds a reference the collector must see: an entry keeps nothing
// alive, and a pointer in it is followed only once the checks above show
// its object is live. The hints of the global and name instructions are kept
// per instruction (below). An entry is 20 bytes: the table of 256 is 5 KiB of static memory,
// the site hints 512 bytes more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objdict.h"

struct gk_name_cache_t {
    const void *key;
    const void *owner;
    uint32_t epoch_low;
    uint32_t epoch_high;
    uint16_t owner_slot;
    uint16_t hint;
};

constexpr size_t GK_NAME_CACHE_SIZE = 256;
extern gk_name_cache_t gk_name_caches[GK_NAME_CACHE_SIZE];

// The hints of the global and name instructions are kept per instruction
// instead (indexed by a hash of its address): a site reads one dictionary,
// and hashing its address is cheaper than hashing the pair.
constexpr size_t GK_NAME_SITE_HINTS = 256;
extern uint16_t gk_name_site_hints[GK_NAME_SITE_HINTS];
GK_ALWAYSINLINE uint16_t &gk_name_site_hint(const uint8_t *site) {
    uintptr_t a = uintptr_t(site);
    return gk_name_site_hints[(a ^ (a >> 8)) % GK_NAME_SITE_HINTS];
}

// These helpers are always inlined: they are the interpreter's fast paths,
// and a size-optimising build would otherwise call them.
// The entry of (key, q): a type, or a dictionary whose names are looked up.
GK_ALWAYSINLINE gk_name_cache_t &gk_name_cache_of(const void *key, qstr q) {
    return gk_name_caches[((uintptr_t(key) >> 4) * 31u + q) % GK_NAME_CACHE_SIZE];
}

// The slot `hint` of map when it holds key, else null.
GK_ALWAYSINLINE gk_map_elem_t *gk_map_hinted(gk_map_t *map, size_t hint, gk_obj_t key) {
    if (hint < map->alloc && map->table[hint].key == key) {
        return &map->table[hint];
    }
    return nullptr;
}
GK_ALWAYSINLINE uint16_t gk_map_slot_of(const gk_map_t *map, const gk_map_elem_t *elem) {
    return uint16_t(elem - map->table);  // a slot past 65535 gives a hint that only misses
}

GK_ALWAYSINLINE bool gk_name_cache_epoch_current(const gk_name_cache_t &c) {
    return c.epoch_low == uint32_t(gk_map_key_epoch) && c.epoch_high == uint32_t(gk_map_key_epoch >> 32);
}
inline void gk_name_cache_set_epoch(gk_name_cache_t &c, uint64_t epoch) {
    c.epoch_low = uint32_t(epoch);
    c.epoch_high = uint32_t(epoch >> 32);
}

// The key word of a built-in entry for these globals.
GK_ALWAYSINLINE const void *gk_name_cache_builtin_key(const gk_obj_dict_t *globals) {
    return reinterpret_cast<const char *>(globals) + 1;
}

// The entry beside c (its index with bit 0 flipped): a class entry pushed
// out of its own entry by another pair's moves there, so that two hot pairs
// sharing an entry both stay answered (only the class fields move; `hint`
// belongs to the index).
GK_ALWAYSINLINE gk_name_cache_t &gk_name_cache_partner(const gk_name_cache_t &c) {
    return gk_name_caches[size_t(&c - gk_name_caches) ^ 1];
}

// The slot of the member named `key` for `type` that the class entry c
// holds, or null (see above; the caller checks the instance side and the
// class flags); `owner` gets the class whose dictionary holds it.
GK_ALWAYSINLINE gk_map_elem_t *gk_name_cache_class_member_in(const gk_name_cache_t &c, const gk_obj_type_t *type,
                                                    gk_obj_t key, const gk_obj_type_t **owner_out) {
    if (c.key != type) {
        return nullptr;
    }
    const gk_obj_type_t *owner = static_cast<const gk_obj_type_t *>(c.owner);
    // The epoch first: only a current one vouches that a base is alive.
    if (owner != type && !gk_name_cache_epoch_current(c)) {
        return nullptr;
    }
    if (!GK_OBJ_TYPE_HAS_SLOT(owner, locals_dict)) {
        return nullptr;
    }
    gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(owner, locals_dict)->map);
    *owner_out = owner;
    return gk_map_hinted(map, c.owner_slot, key);
}

// The same from the pair's entry c or else its partner.
GK_ALWAYSINLINE gk_map_elem_t *gk_name_cache_class_member(const gk_name_cache_t &c, const gk_obj_type_t *type,
                                                 gk_obj_t key, const gk_obj_type_t **owner) {
    if (gk_map_elem_t *elem = gk_name_cache_class_member_in(c, type, key, owner)) {
        return elem;
    }
    return gk_name_cache_class_member_in(gk_name_cache_partner(c), type, key, owner);
}

// Makes c the class entry of (type, the name at owner_slot of owner's
// dictionary), found with the key epoch `epoch`: the class entry c held
// before (a built-in entry too) moves to the partner.
void gk_name_cache_set_class(gk_name_cache_t &c, const gk_obj_type_t *type, const gk_obj_type_t *owner,
                             uint16_t owner_slot, uint64_t epoch);

// The slow paths: the runtime's own operation, then the entry filled for
// the next time.
// LOAD_GLOBAL, and LOAD_NAME where the locals are the globals.
gk_obj_t gk_name_cache_load_global(uint16_t &hint, qstr q);
// STORE_NAME / STORE_GLOBAL into `dict`.
void gk_name_cache_store(uint16_t &hint, gk_obj_dict_t *dict, qstr q, gk_obj_t value);
// LOAD_METHOD (dest: method and self, or attribute and null) and LOAD_ATTR.
void gk_name_cache_load_method(gk_obj_t obj, qstr q, gk_obj_t *dest);
gk_obj_t gk_name_cache_load_attr(gk_obj_t obj, qstr q);
