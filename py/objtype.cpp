// The type `type`, run-time classes and their instances, and the wrappers of
// class bodies (staticmethod, classmethod, property) and super.
//
// A run-time class is a heap type record with every generic slot at a fixed
// position: make_new, print, call, unary_op, binary_op, attr, subscr, iter,
// buffer, then the class dictionary, the parent (one base, or the tuple of
// bases) and the first base's protocol. Each generic slot searches the class
// hierarchy (class_lookup: depth-first, left to right, never into object's
// own dictionary) for its special method; a request that names a slot stops
// at the first native type having that slot, and the handler then applies
// the native slot to the instance's native sub-object. Classes without
// HAS_SPECIAL_ACCESSORS take the short attribute path: members, then the
// hierarchy, with no descriptor or hook processing. Names that a hierarchy
// of run-time classes lacks (hooks, special methods, plain attribute names
// on a store) are remembered until some map gains a key; names it holds are
// in the name cache (namecache.h).
// Constructing an instance of a plain class (one base each, no __new__)
// reuses what the last construction found, and starts the instance's
// member table at the size its predecessors' ended with.
#include "py/objtype.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/namecache.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

#include <cstddef>

namespace {

// ---------------------------------------------------------------------------
// Hierarchy search.

struct class_lookup_data {
    gk_obj_t obj;        // the instance, the class (is_type), or null
    qstr attr;
    size_t slot_offset;  // offset of a slot-index byte in gk_obj_type_t, or 0
    gk_obj_t *dest;      // two result words, null on entry
    bool is_type;        // the lookup is on the class itself
    bool raw;            // answer the stored member unconverted
    bool met_native;     // set when the walk passed a native type (not object)
    const gk_obj_type_t *owner;  // set with `elem` when a dictionary answered
    gk_map_elem_t *elem;
};

// These are byte offsets of slot-index fields within the type record. class_lookup reads the byte
// at the offset, where 0 means that the type lacks the slot. An offset of 0 in a request means
// that no slot is being asked for.
constexpr size_t SLOT_make_new = offsetof(gk_obj_type_t, slot_index_make_new);
constexpr size_t SLOT_print = offsetof(gk_obj_type_t, slot_index_print);
constexpr size_t SLOT_call = offsetof(gk_obj_type_t, slot_index_call);
constexpr size_t SLOT_unary_op = offsetof(gk_obj_type_t, slot_index_unary_op);
constexpr size_t SLOT_binary_op = offsetof(gk_obj_type_t, slot_index_binary_op);
constexpr size_t SLOT_subscr = offsetof(gk_obj_type_t, slot_index_subscr);
constexpr size_t SLOT_iter = offsetof(gk_obj_type_t, slot_index_iter);
constexpr size_t SLOT_buffer = offsetof(gk_obj_type_t, slot_index_buffer);

// Declared ahead of its definition because its address doubles as a marker: a native sub-object
// slot holding it has not been built yet.
GK_DECLARE_CONST_FUN_OBJ_VAR(native_base_init_wrapper_obj);

bool is_instance_obj(gk_obj_t o) {
    return gk_obj_is_obj(o) && gk_obj_is_instance_type(gk_obj_get_type(o));
}

// A plain pointer conversion with no test, so callers must already know that the object is an
// instance of a run-time class.
gk_obj_instance_t *as_instance(gk_obj_t o) {
    return static_cast<gk_obj_instance_t *>(GK_OBJ_TO_PTR(o));
}

// Puts the answer for `member`, found in the dictionary of `type`, into
// lk->dest as the request asks.
void answer_member(class_lookup_data *lk, const gk_obj_type_t *type, gk_obj_t member) {
    if (lk->raw) {
        lk->dest[0] = member;
    } else if (lk->is_type) {
        // A class method binds the class the lookup started from, not the
        // base whose dictionary holds it.
        gk_obj_t self = gk_obj_is_exact_type(member, &gk_type_classmethod) ? lk->obj : GK_OBJ_NULL;
        gk_convert_member_lookup(self, type, member, lk->dest);
    } else if (gk_obj_is_exact_type(member, &gk_type_property)) {
        lk->dest[0] = member;
    } else {
        gk_convert_member_lookup(lk->obj, type, member, lk->dest);
    }
}

void class_lookup(class_lookup_data *lk, const gk_obj_type_t *type, bool first) {
    for (;;) {
        if (type == &gk_type_object && !first) {
            return;
        }
        first = false;
        bool native = gk_obj_is_native_type(type);
        if (native && type != &gk_type_object) {
            lk->met_native = true;
        }
        if (lk->slot_offset != 0 && native) {
            uint8_t index = reinterpret_cast<const uint8_t *>(type)[lk->slot_offset];
            if (index != 0 || (lk->slot_offset == SLOT_iter && (type->flags & GK_TYPE_FLAG_ITER_MASK) != 0)) {
                lk->dest[0] = GK_OBJ_SENTINEL;
                return;
            }
        }
        // Methods of a native base act on the native sub-object.
        if (native && type != &gk_type_object && !lk->is_type && lk->obj != GK_OBJ_NULL && is_instance_obj(lk->obj)) {
            gk_obj_instance_t *self = as_instance(lk->obj);
            if (self->subobj[0] == GK_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
                // Not built yet: a native method found here cannot run.
                if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict) && !lk->raw &&
                    gk_map_lookup(const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map),
                                  GK_OBJ_NEW_QSTR(lk->attr), GK_MAP_LOOKUP) != nullptr) {
                    gk_obj_assert_native_inited(self->subobj[0]);
                }
            } else if (lk->raw) {
                // descriptors of native types are not run from here
            } else {
                gk_load_method_maybe(self->subobj[0], lk->attr, lk->dest);
                if (lk->dest[0] != GK_OBJ_NULL) {
                    return;
                }
            }
        } else if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
            gk_map_elem_t *elem = gk_map_lookup(map, GK_OBJ_NEW_QSTR(lk->attr), GK_MAP_LOOKUP);
            if (elem != nullptr) {
                lk->owner = type;
                lk->elem = elem;
                answer_member(lk, type, elem->value);
                return;
            }
        }
        if (!GK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        gk_obj_t parent = GK_OBJ_FROM_PTR(GK_OBJ_TYPE_GET_SLOT(type, parent));
        if (gk_obj_is_exact_type(parent, &gk_type_tuple)) {
            // All bases but the last by recursion: a hierarchy may be as
            // deep as memory allows.
            gk_cstack_check();
            size_t len;
            gk_obj_t *items;
            gk_obj_tuple_get(parent, &len, &items);
            for (size_t i = 0; i + 1 < len; ++i) {
                if (items[i] != GK_OBJ_FROM_PTR(&gk_type_object)) {
                    class_lookup(lk, gk_obj_as_type(items[i]), false);
                    if (lk->dest[0] != GK_OBJ_NULL) {
                        return;
                    }
                }
            }
            type = gk_obj_as_type(items[len - 1]);
        } else {
            type = gk_obj_as_type(parent);
        }
    }
}

// Searches the bases of `type` (not the type itself) in order, skipping object.
void bases_lookup(class_lookup_data *lk, const gk_obj_type_t *type) {
    if (!GK_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return;
    }
    gk_obj_t parent = GK_OBJ_FROM_PTR(GK_OBJ_TYPE_GET_SLOT(type, parent));
    if (gk_obj_is_exact_type(parent, &gk_type_tuple)) {
        size_t len;
        gk_obj_t *items;
        gk_obj_tuple_get(parent, &len, &items);
        // The loop test ends the search at the first base that answers, so a base further left
        // wins over those after it.
        for (size_t i = 0; i < len && lk->dest[0] == GK_OBJ_NULL; ++i) {
            if (items[i] != GK_OBJ_FROM_PTR(&gk_type_object)) {
                class_lookup(lk, gk_obj_as_type(items[i]), true);
            }
        }
    } else if (parent != GK_OBJ_FROM_PTR(&gk_type_object)) {
        class_lookup(lk, gk_obj_as_type(parent), true);
    }
}

// Names recently found in no dictionary of a class hierarchy made of
// run-time classes alone (special methods and hooks a class lacks: __new__,
// __setattr__, __getattr__, the name of a plain store). Such an answer
// depends on those dictionaries only, and stays right while no map has
// gained a key (gk_map_key_epoch); a class freed and replaced at the same
// address counts too, because new_type advances the count. Hierarchies with
// a native type are not remembered: a native sub-object answers by its own
// rules.
struct absent_name_t {
    const gk_obj_type_t *type;
    qstr attr;
    uint64_t epoch;
};
// The table is shared by all classes, and a new entry simply overwrites whatever was in its place.
// A lost entry costs one more walk and nothing else.
constexpr size_t absent_names_size = 32;
absent_name_t absent_names[absent_names_size];

absent_name_t &absent_entry(const gk_obj_type_t *type, qstr attr) {
    // For a type at 0x1230 and a name numbered 5, 0x123 ^ 5 is 0x126, or 294, and 294 % 32 picks
    // entry 6. Different pairs can share an entry, so the reader compares both type and name.
    return absent_names[((uintptr_t(type) >> 4) ^ attr) % absent_names_size];
}

bool is_absent(const gk_obj_type_t *type, qstr attr) {
    const absent_name_t &entry = absent_entry(type, attr);
    return entry.type == type && entry.attr == attr && entry.epoch == gk_map_key_epoch;
}

// class_lookup of an instance request from `type`, answering a remembered
// absence, or a member remembered in the name cache (namecache.h), without
// the walk. A member is remembered only when the walk met no native type
// before it: then neither a slot request nor a native sub-object changes
// the answer, which is the member as class_lookup would give it.
void hierarchy_lookup(class_lookup_data *lk, const gk_obj_type_t *type) {
    if (is_absent(type, lk->attr)) {
        return;
    }
    gk_name_cache_t &c = gk_name_cache_of(type, lk->attr);
    const gk_obj_type_t *owner;
    if (gk_map_elem_t *elem = gk_name_cache_class_member(c, type, GK_OBJ_NEW_QSTR(lk->attr), &owner)) {
        if (lk->raw || gk_obj_is_exact_type(elem->value, &gk_type_property)) {
            lk->dest[0] = elem->value;
        } else {
            gk_convert_member_lookup(lk->obj, owner, elem->value, lk->dest);
        }
        return;
    }
    // Taken before the walk: user code run by it (a key's __eq__, a native
    // attribute) that adds keys leaves the entry stale at once.
    uint64_t epoch = gk_map_key_epoch;
    class_lookup(lk, type, true);
    if (lk->met_native) {
        return;
    }
    if (lk->dest[0] == GK_OBJ_NULL) {
        absent_entry(type, lk->attr) = {type, lk->attr, epoch};
    } else if (lk->owner != nullptr) {
        gk_name_cache_set_class(c, type, lk->owner,
                                gk_map_slot_of(&GK_OBJ_TYPE_GET_SLOT(lk->owner, locals_dict)->map, lk->elem), epoch);
    }
}

}  // namespace

bool gk_obj_class_member_slot(const gk_obj_type_t *type, qstr attr, const gk_obj_type_t **owner,
                              gk_map_elem_t **slot) {
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    class_lookup_data lk = {GK_OBJ_NULL, attr, 0, dest, false, true, false};
    class_lookup(&lk, type, true);
    if (dest[0] == GK_OBJ_NULL || lk.met_native || lk.owner == nullptr) {
        return false;
    }
    *owner = lk.owner;
    *slot = lk.elem;
    return true;
}

// Remembered absences exist only for hierarchies of run-time classes (no
// native type, so no exception record's own attributes either).
bool gk_obj_instance_store_is_plain(const gk_obj_type_t *type, qstr attr) {
    return is_absent(type, attr) && is_absent(type, GK_QSTR___setattr__);
}

uint32_t gk_instance_member_names[GK_INSTANCE_MEMBER_NAME_BITS / 32];

namespace {

// Searches the class of `obj` (an instance) for `attr`; dest gets two words.
void instance_lookup(gk_obj_t obj, qstr attr, size_t slot_offset, gk_obj_t *dest) {
    // Both words are cleared first because class_lookup treats a null dest[0] as nothing found so
    // far, and because a remembered absence returns without writing to them.
    dest[0] = GK_OBJ_NULL;
    dest[1] = GK_OBJ_NULL;
    class_lookup_data lk = {obj, attr, slot_offset, dest, false, false, false};
    hierarchy_lookup(&lk, gk_obj_get_type(obj));
}

// The bytecode function that the name cache holds for `attr` in the
// hierarchy of the run-time class `type`, or null. Such an entry answers
// instance_lookup too, slot requests included (it was filled by a walk that
// met no native type before the function's class), and the method binds
// the instance: its call needs no lookup or binding step. (A bytecode
// function checks the machine stack's depth itself.)
gk_obj_t cached_function(const gk_obj_type_t *type, qstr attr) {
    const gk_obj_type_t *owner;
    gk_map_elem_t *elem = gk_name_cache_class_member(gk_name_cache_of(type, attr), type, GK_OBJ_NEW_QSTR(attr), &owner);
    if (elem != nullptr && gk_obj_is_exact_type(elem->value, &gk_type_fun_bc)) {
        return elem->value;
    }
    return GK_OBJ_NULL;
}

// Calls a found method (dest: function and self or null) with the arguments.
// Every special method of an instance is called from here, and the method
// may be an instance itself (a class whose __call__, __eq__ or __get__ is
// one of its own instances): such a chain runs no Python code between its
// steps, so the depth check is made here.
gk_obj_t call_found(const gk_obj_t *dest, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_cstack_check();
    if (dest[1] == GK_OBJ_NULL) {
        return gk_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return gk_call_function_prefixed(dest[0], 1, &dest[1], n_args, n_kw, args);
}

gk_obj_t call_found_1(const gk_obj_t *dest, gk_obj_t arg) {
    return call_found(dest, 1, 0, &arg);
}

// The native base of a class: walks the bases depth-first; each path stops
// at its first native type (object aside). Counts distinct finds. A single
// base is followed by the loop, several by recursion (checked: a hierarchy
// may be as deep as memory allows).
void find_native_base(const gk_obj_type_t *type, const gk_obj_type_t **found, size_t *count) {
    for (;;) {
        if (type == &gk_type_object) {
            return;
        }
        if (gk_obj_is_native_type(type)) {
            if (*found != type) {
                *found = type;
                ++*count;
            }
            return;
        }
        if (!GK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        gk_obj_t parent = GK_OBJ_FROM_PTR(GK_OBJ_TYPE_GET_SLOT(type, parent));
        if (!gk_obj_is_exact_type(parent, &gk_type_tuple)) {
            type = gk_obj_as_type(parent);
            continue;
        }
        gk_cstack_check();
        size_t len;
        gk_obj_t *items;
        gk_obj_tuple_get(parent, &len, &items);
        for (size_t i = 0; i < len; ++i) {
            find_native_base(gk_obj_as_type(items[i]), found, count);
        }
        return;
    }
}

// Answers null when there is no native base. new_type refuses a class with more than one, so for a
// finished class the result does not depend on the order of the bases.
const gk_obj_type_t *native_base_of(const gk_obj_type_t *type) {
    const gk_obj_type_t *found = nullptr;
    size_t count = 0;
    find_native_base(type, &found, &count);
    return found;
}

// Builds the native sub-object from the arguments (self first).
gk_obj_t native_base_init_wrapper(size_t n_args, const gk_obj_t *args) {
    gk_obj_t self = args[0];
    // This function is reached from Python code through super().__init__, so its first argument
    // can be something other than an instance and has to be tested before the casts below.
    if (!is_instance_obj(self)) {
        gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
    }
    const gk_obj_type_t *native = native_base_of(gk_obj_get_type(self));
    if (native == nullptr) {
        return gk_const_none;
    }
    // The native type itself is passed, not the run-time class, so the sub-object is a plain
    // native object. Storing it replaces the marker, which is how instance_make_new later sees
    // that the native part was built.
    as_instance(self)->subobj[0] = GK_OBJ_TYPE_GET_SLOT(native, make_new)(native, n_args - 1, 0, args + 1);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// ---------------------------------------------------------------------------
// The generic instance slots.

// The members the last construction of an instance of a class left it
// with, remembered by class once the class has been constructed a few
// times, so that the next instance's table starts at that size instead of
// growing to it member by member. A table grown that way can lay out its
// keys differently from one made at its final size, and member lookups
// alternating between the two layouts miss the map's position cache; so a
// class with only a few instances keeps growing them. Only a hint: a
// colliding or stale entry (a class freed and another made at its address)
// just sizes one table differently. An instance with more members than
// member_count_limit grows its table as it goes.
struct member_count_t {
    const gk_obj_type_t *type;
    uint16_t n_members;
    uint8_t table_size; // the table size for n_members, 0 for none (17 at most)
    uint8_t n_built; // constructions seen, up to presize_after
};
constexpr size_t member_counts_size = 16;
constexpr uint16_t member_count_limit = 16;
constexpr uint16_t presize_after = 8;
member_count_t member_counts[member_counts_size];

member_count_t &member_count_entry(const gk_obj_type_t *cls) {
    return member_counts[(uintptr_t(cls) >> 4) % member_counts_size];
}

// Slots the member table of a new instance of cls starts with.
size_t member_table_size(const gk_obj_type_t *cls) {
    const member_count_t &entry = member_count_entry(cls);
    if (entry.type != cls || entry.n_built < presize_after) {
        return 0;
    }
    return entry.table_size;
}

void note_member_count(const gk_obj_type_t *cls, gk_obj_t obj) {
    member_count_t &entry = member_count_entry(cls);
    if (entry.type != cls) {
        entry = {cls, 0, 0, 0};
    }
    size_t n = as_instance(obj)->members.used;
    uint16_t n_members = uint16_t(n <= member_count_limit ? n : 0);
    if (n_members != entry.n_members) {
        entry.n_members = n_members;
        entry.table_size = uint8_t(n_members != 0 ? get_hash_alloc_greater_or_equal_to(n_members) : 0);
    }
    if (entry.n_built < presize_after) {
        ++entry.n_built;
    }
}

// An instance of cls with the native base `native` (or none) still to build.
gk_obj_t new_instance(const gk_obj_type_t *cls, const gk_obj_type_t *native) {
    size_t n_sub = native != nullptr ? 1 : 0;
    gk_obj_instance_t *o = gk_obj_malloc_var(gk_obj_instance_t, subobj, gk_obj_t, n_sub, cls);
    // Sized as the class's last constructed instance's table ended up (see
    // member_table_size). An empty table holds no key a cache of absent
    // names could miss, so making it does not count as a key gained.
    gk_map_init_uncounted(&o->members, member_table_size(cls));
    if (n_sub != 0) {
        o->subobj[0] = GK_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    return GK_OBJ_FROM_PTR(o);
}

// Whether `elem`, found in `map` for attr with `value`, still holds them:
// the map's table is still the one it lies in, and neither a store nor a
// deletion changed it.
bool map_entry_holds(const gk_map_t *map, const gk_map_elem_t *elem, qstr attr, gk_obj_t value) {
    const gk_map_elem_t *table = map->table;
    return elem >= table && elem < table + map->alloc && elem->key == GK_OBJ_NEW_QSTR(attr) && elem->value == value;
}

// What constructing an instance of a plain class runs: one made of run-time
// classes alone, each with one base (or none) up to object, none of them
// defining __new__, and whose __init__ (if any) is a function that binds
// self. Remembered by class: the absences and the walk stay true while no
// map gains a key (gk_map_key_epoch, which new_type advances too), and the
// entry that held __init__ is checked at each use for its key and value (a
// store over __init__ or its deletion changes them without a new key).
// Classes found not plain are remembered as such and take the general
// path, which is always right.
struct constructor_t {
    const gk_obj_type_t *type;
    uint64_t epoch;
    bool plain;
    const gk_map_t *init_map; // the dictionary holding __init__, or null when no class has it
    const gk_map_elem_t *init_elem;
    gk_obj_t init;
};
constexpr size_t constructors_size = 8;
constructor_t constructors[constructors_size];

bool init_entry_holds(const constructor_t &c) {
    return c.init_map == nullptr || map_entry_holds(c.init_map, c.init_elem, GK_QSTR___init__, c.init);
}

// Fills c for cls (all but type and epoch); plain is false for a class
// constructed by the general path.
void find_constructor(const gk_obj_type_t *cls, constructor_t *c) {
    c->plain = false;
    c->init_map = nullptr;
    c->init_elem = nullptr;
    c->init = GK_OBJ_NULL;
    const gk_obj_type_t *type = cls;
    while (type != &gk_type_object) {
        if (gk_obj_is_native_type(type)) {
            return;
        }
        if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
            if (gk_map_lookup(map, GK_OBJ_NEW_QSTR(GK_QSTR___new__), GK_MAP_LOOKUP) != nullptr) {
                return;
            }
            gk_map_elem_t *elem =
                c->init_map != nullptr ? nullptr : gk_map_lookup(map, GK_OBJ_NEW_QSTR(GK_QSTR___init__), GK_MAP_LOOKUP);
            if (elem != nullptr) {
                uint16_t flags = gk_obj_get_type(elem->value)->flags;
                if ((flags & (GK_TYPE_FLAG_BINDS_SELF | GK_TYPE_FLAG_BUILTIN_FUN)) != GK_TYPE_FLAG_BINDS_SELF) {
                    return;
                }
                c->init_map = map;
                c->init_elem = elem;
                c->init = elem->value;
            }
        }
        if (!GK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            break;
        }
        gk_obj_t parent = GK_OBJ_FROM_PTR(GK_OBJ_TYPE_GET_SLOT(type, parent));
        if (gk_obj_is_exact_type(parent, &gk_type_tuple)) {
            return;
        }
        type = gk_obj_as_type(parent);
    }
    c->plain = true;
}

// The cache entry for cls, found again when stale.
const constructor_t &constructor_of(const gk_obj_type_t *cls) {
    constructor_t &c = constructors[(uintptr_t(cls) >> 4) % constructors_size];
    if (c.type != cls || c.epoch != gk_map_key_epoch || !init_entry_holds(c)) {
        // Taken before the walk: user code run by a lookup (a key's __eq__)
        // that adds keys leaves the entry stale at once.
        uint64_t epoch = gk_map_key_epoch;
        constructor_t found;
        find_constructor(cls, &found);
        found.type = cls;
        found.epoch = epoch;
        c = found;
    }
    return c;
}

void check_init_result(gk_obj_t result) {
    if (result != gk_const_none) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("__init__() should return None, not '%s'"),
                                gk_obj_get_type_str(result));
    }
}

gk_obj_t instance_make_new(const gk_obj_type_t *cls, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    // A __new__ that is the class itself constructs again, with no frame between.
    gk_cstack_check();
    const constructor_t &c = constructor_of(cls);
    if (c.plain) {
        // Read before allocating: a collection may run code that changes
        // the class, and the local keeps this __init__ alive for the call.
        gk_obj_t init = c.init;
        gk_obj_t obj = new_instance(cls, nullptr);
        if (init != GK_OBJ_NULL) {
            check_init_result(gk_call_function_prefixed(init, 1, &obj, n_args, n_kw, args));
        }
        note_member_count(cls, obj);
        return obj;
    }
    gk_obj_t dest[2];
    dest[0] = GK_OBJ_NULL;
    dest[1] = GK_OBJ_NULL;
    class_lookup_data lk = {GK_OBJ_NULL, GK_QSTR___new__, SLOT_make_new, dest, false, false, false};
    hierarchy_lookup(&lk, cls);
    gk_obj_t obj;
    const gk_obj_type_t *native = nullptr;
    if (dest[0] == GK_OBJ_NULL || dest[0] == GK_OBJ_SENTINEL) {
        obj = gk_obj_new_instance(cls, &native);
    } else {
        gk_obj_t cls_obj = GK_OBJ_FROM_PTR(cls);
        obj = gk_call_function_prefixed(dest[0], 1, &cls_obj, n_args, n_kw, args);
        if (!gk_obj_is_exact_type(obj, cls)) {
            return obj;
        }
        native = native_base_of(cls);
    }
    instance_lookup(obj, GK_QSTR___init__, 0, dest);
    if (dest[0] != GK_OBJ_NULL) {
        check_init_result(call_found(dest, n_args, n_kw, args));
    }
    // A native base that __init__ left unbuilt is built from the same arguments.
    if (native != nullptr && as_instance(obj)->subobj[0] == GK_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        as_instance(obj)->subobj[0] = GK_OBJ_TYPE_GET_SLOT(native, make_new)(native, n_args, n_kw, args);
    }
    note_member_count(cls, obj);
    return obj;
}

// A str request tries __str__ and then __repr__; a native print slot found on the way prints the
// sub-object instead. With none of these, the class name and the address are shown.
void instance_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_obj_t dest[2];
    instance_lookup(self, kind == PRINT_STR ? GK_QSTR___str__ : GK_QSTR___repr__, SLOT_print, dest);
    if (dest[0] == GK_OBJ_NULL && kind == PRINT_STR) {
        instance_lookup(self, GK_QSTR___repr__, SLOT_print, dest);
    }
    if (dest[0] == GK_OBJ_SENTINEL) {
        gk_obj_t sub = as_instance(self)->subobj[0];
        gk_obj_assert_native_inited(sub);
        // The sub-object knows its native type but not the run-time class, so for a native
        // exception the class's own name is written here before the sub-object prints the rest.
        if (gk_obj_is_native_exception_instance(sub)) {
            if (kind != PRINT_STR) {
                gk_printf(print, "%q", (qstr)gk_obj_get_type(self)->name);
            }
            kind = static_cast<gk_print_kind_t>(kind | PRINT_EXC_SUBCLASS);
        }
        gk_obj_print_helper(print, sub, kind);
        return;
    }
    if (dest[0] != GK_OBJ_NULL) {
        // The string returned by __str__ or __repr__ is printed in str form; repr form would put a
        // second pair of quotes around it.
        gk_obj_print_helper(print, call_found(dest, 0, 0, nullptr), PRINT_STR);
        return;
    }
    gk_printf(print, "<%q object at %p>", (qstr)gk_obj_get_type(self)->name, GK_OBJ_TO_PTR(self));
}

gk_obj_t instance_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_obj_t dest[2];
    instance_lookup(self, GK_QSTR___call__, SLOT_call, dest);
    // A callable native sub-object is called in place of the instance and receives the arguments
    // unchanged.
    if (dest[0] == GK_OBJ_SENTINEL) {
        return gk_call_function_n_kw(as_instance(self)->subobj[0], n_args, n_kw, args);
    }
    if (dest[0] == GK_OBJ_NULL) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("'%q' object isn't callable"), (qstr)gk_obj_get_type(self)->name);
    }
    return call_found(dest, n_args, n_kw, args);
}

gk_obj_t instance_unary_op(gk_unary_op_t op, gk_obj_t self) {
    qstr name = gk_unary_op_method_name[op];
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    // An operator with no special method has the empty name. The lookup is then skipped, and the
    // nulls set above lead on to the default answers at the end.
    if (name != GK_QSTR_) {
        instance_lookup(self, name, SLOT_unary_op, dest);
    }
    if (dest[0] == GK_OBJ_SENTINEL) {
        return gk_unary_op(op, as_instance(self)->subobj[0]);
    }
    if (dest[0] != GK_OBJ_NULL) {
        gk_obj_t result = call_found(dest, 0, 0, nullptr);
        // __hash__ may return an integer too big for a small int, so it is cut down rather than
        // rejected.
        if (op == GK_UNARY_OP_HASH) {
            return GK_OBJ_NEW_SMALL_INT(gk_obj_get_int_truncated(result));
        }
        if (op == GK_UNARY_OP_INT_MAYBE && !gk_obj_is_int(result)) {
            gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
        }
        // Truth and length answers are read as a bool and a small int by
        // their callers: __bool__ must give a bool, __len__ an int >= 0.
        if (op == GK_UNARY_OP_BOOL && !gk_obj_is_bool(result)) {
            gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
        }
        // A bool is an integer in Python, so True is accepted and becomes 1. An integer too big
        // for a small int raises OverflowError, another kind of object TypeError, and -1 raises
        // ValueError.
        if (op == GK_UNARY_OP_LEN) {
            if (gk_obj_is_bool(result)) {
                result = GK_OBJ_NEW_SMALL_INT(result == gk_const_true ? 1 : 0);
            }
            if (!gk_obj_is_small_int(result)) {
                gk_raise_type_arg(gk_obj_is_int(result) ? &gk_type_OverflowError : &gk_type_TypeError, GK_OBJ_NULL);
            }
            if (GK_OBJ_SMALL_INT_VALUE(result) < 0) {
                gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
            }
        }
        return result;
    }
    if (op == GK_UNARY_OP_HASH) {
        // Defining __eq__ alone makes instances unhashable.
        instance_lookup(self, GK_QSTR___eq__, 0, dest);
        if (dest[0] != GK_OBJ_NULL) {
            return GK_OBJ_NULL;
        }
        // With neither __hash__ nor __eq__, equality comes down to identity, so the object's
        // address is a fitting hash.
        return GK_OBJ_NEW_SMALL_INT(reinterpret_cast<uintptr_t>(GK_OBJ_TO_PTR(self)));
    }
    return GK_OBJ_NULL;
}

gk_obj_t instance_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    qstr name = gk_binary_op_method_name[op];
    if (name == GK_QSTR_) {
        return GK_OBJ_NULL;
    }
    gk_obj_t result;
    gk_obj_t method = cached_function(gk_obj_get_type(lhs), name);
    if (method != GK_OBJ_NULL) {
        result = gk_call_function_prefixed(method, 1, &lhs, 1, 0, &rhs);
    } else {
        gk_obj_t dest[2];
        instance_lookup(lhs, name, SLOT_binary_op, dest);
        if (dest[0] == GK_OBJ_SENTINEL) {
            return gk_binary_op(op, as_instance(lhs)->subobj[0], rhs);
        }
        if (dest[0] == GK_OBJ_NULL) {
            return GK_OBJ_NULL;
        }
        result = call_found_1(dest, rhs);
    }
    if (op == GK_BINARY_OP_CONTAINS) {
        return gk_obj_new_bool(gk_obj_is_true(result));
    }
    return result == gk_const_notimplemented ? GK_OBJ_NULL : result;
}

// A miss on one of these names must not be passed to __getattr__. The runtime probes objects for
// them itself: asking a stored object for __get__, for example, would otherwise run its
// __getattr__, and whatever that returned could make the object pass for a descriptor.
bool is_hook_name(qstr attr) {
    return attr == GK_QSTR___getattr__ || attr == GK_QSTR___setattr__ || attr == GK_QSTR___delattr__ ||
           attr == GK_QSTR___get__ || attr == GK_QSTR___set__ || attr == GK_QSTR___delete__ ||
           attr == GK_QSTR___set_name__;
}

// Gives a snapshot that later changes to the source do not reach. The map is marked fixed after
// the loop because the stores that fill it need it to be writable.
gk_obj_t fixed_copy(const gk_map_t *map) {
    gk_obj_t dict = gk_obj_new_dict(map->used);
    for (size_t i = 0; i < map->alloc; ++i) {
        if (gk_map_slot_is_filled(map, i)) {
            gk_obj_dict_store(dict, map->table[i].key, map->table[i].value);
        }
    }
    gk_obj_dict_get_map(dict)->is_fixed = 1;
    return dict;
}

void instance_attr_load(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    gk_obj_instance_t *self = as_instance(self_in);
    gk_map_elem_t *elem = gk_map_lookup(&self->members, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == GK_QSTR___dict__) {
        dest[0] = fixed_copy(&self->members);
        return;
    }
    instance_lookup(self_in, attr, 0, dest);
    if (dest[0] == GK_OBJ_NULL) {
        if (is_hook_name(attr)) {
            return;
        }
        gk_obj_t getattr[2];
        instance_lookup(self_in, GK_QSTR___getattr__, 0, getattr);
        if (getattr[0] != GK_OBJ_NULL) {
            dest[0] = call_found_1(getattr, GK_OBJ_NEW_QSTR(attr));
        }
        return;
    }
    const gk_obj_type_t *cls = gk_obj_get_type(self_in);
    if (!(cls->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) || dest[1] != GK_OBJ_NULL) {
        return;
    }
    gk_obj_t member = dest[0];
    if (gk_obj_is_exact_type(member, &gk_type_property)) {
        gk_obj_t getter = gk_obj_cast<gk_obj_property_t>(member)->proxy[0];
        if (getter == gk_const_none) {
            gk_raise_AttributeError(GK_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = gk_call_function_1(getter, self_in);
        return;
    }
    // Looking up __get__ on a descriptor may find a descriptor again (one
    // whose __get__ is itself): the lookups nest with no call between them.
    gk_cstack_check();
    gk_obj_t get[2];
    gk_load_method_maybe(member, GK_QSTR___get__, get);
    if (get[0] != GK_OBJ_NULL) {
        gk_obj_t args[2] = {self_in, GK_OBJ_FROM_PTR(cls)};
        dest[0] = call_found(get, 2, 0, args);
    }
}

// Store (value) or delete (null) through a hook or the members; true when done.
bool instance_attr_store_plain(gk_obj_t self_in, qstr attr, gk_obj_t value, bool hooks) {
    if (hooks) {
        gk_obj_t hook[2];
        instance_lookup(self_in, value != GK_OBJ_NULL ? GK_QSTR___setattr__ : GK_QSTR___delattr__, 0, hook);
        if (hook[0] != GK_OBJ_NULL) {
            gk_obj_t args[2] = {GK_OBJ_NEW_QSTR(attr), value};
            call_found(hook, value != GK_OBJ_NULL ? 2 : 1, 0, args);
            return true;
        }
    }
    gk_map_t *members = &as_instance(self_in)->members;
    if (value != GK_OBJ_NULL) {
        if (!gk_obj_exception_store_own_attr(self_in, attr, value)) {
            gk_obj_instance_add_member(as_instance(self_in), attr)->value = value;
        }
        return true;
    }
    return gk_map_lookup(members, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
}

// For a class with special accessors, a property or descriptor in the hierarchy is tried first,
// then __setattr__ or __delattr__, then the members. The result is false when nothing took the
// store or delete, and instance_attr reports that by leaving dest as it was.
bool instance_attr_store(gk_obj_t self_in, qstr attr, gk_obj_t value) {
    const gk_obj_type_t *cls = gk_obj_get_type(self_in);
    if (!(cls->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        return instance_attr_store_plain(self_in, attr, value, false);
    }
    gk_obj_t member[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    class_lookup_data lk = {self_in, attr, 0, member, false, true, false};
    hierarchy_lookup(&lk, cls);
    if (member[0] != GK_OBJ_NULL) {
        if (gk_obj_is_exact_type(member[0], &gk_type_property)) {
            // The property's functions are stored as getter, setter, deleter, so a store takes
            // index 1 and a delete index 2. None in that place makes the operation fail without
            // trying the hooks or members.
            gk_obj_t accessor = gk_obj_cast<gk_obj_property_t>(member[0])->proxy[value != GK_OBJ_NULL ? 1 : 2];
            if (accessor == gk_const_none) {
                return false;
            }
            if (value != GK_OBJ_NULL) {
                gk_call_function_2(accessor, self_in, value);
            } else {
                gk_call_function_1(accessor, self_in);
            }
            return true;
        }
        gk_obj_t hook[2];
        gk_load_method_maybe(member[0], value != GK_OBJ_NULL ? GK_QSTR___set__ : GK_QSTR___delete__, hook);
        if (hook[0] != GK_OBJ_NULL) {
            gk_obj_t args[2] = {self_in, value};
            call_found(hook, value != GK_OBJ_NULL ? 2 : 1, 0, args);
            return true;
        }
    }
    return instance_attr_store_plain(self_in, attr, value, true);
}

// One slot serves three requests. A null dest[0] asks for a load; otherwise dest[1] holds the
// value to store, or null for a delete. Clearing dest[0] afterwards is the sign that the store or
// delete was done.
void instance_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] == GK_OBJ_NULL) {
        instance_attr_load(self_in, attr, dest);
    } else if (instance_attr_store(self_in, attr, dest[1])) {
        dest[0] = GK_OBJ_NULL;
    }
}

gk_obj_t instance_subscr(gk_obj_t self, gk_obj_t index, gk_obj_t value) {
    // The value argument selects the operation: the sentinel reads, null deletes, and another
    // object is stored.
    qstr name = value == GK_OBJ_SENTINEL ? GK_QSTR___getitem__
                : value == GK_OBJ_NULL   ? GK_QSTR___delitem__
                                         : GK_QSTR___setitem__;
    gk_obj_t dest[2];
    instance_lookup(self, name, SLOT_subscr, dest);
    if (dest[0] == GK_OBJ_SENTINEL) {
        gk_obj_t sub = as_instance(self)->subobj[0];
        gk_obj_assert_native_inited(sub);
        return GK_OBJ_TYPE_GET_SLOT(gk_obj_get_type(sub), subscr)(sub, index, value);
    }
    if (dest[0] == GK_OBJ_NULL) {
        return GK_OBJ_NULL;
    }
    if (value == GK_OBJ_SENTINEL) {
        return call_found_1(dest, index);
    }
    gk_obj_t args[2] = {index, value};
    call_found(dest, value == GK_OBJ_NULL ? 1 : 2, 0, args);
    // None is returned because null would tell the caller that the operation is not supported.
    // What __setitem__ or __delitem__ returned is dropped.
    return gk_const_none;
}

gk_obj_t instance_getiter(gk_obj_t self, gk_obj_iter_buf_t *iter_buf) {
    gk_obj_t dest[2];
    instance_lookup(self, GK_QSTR___iter__, SLOT_iter, dest);
    if (dest[0] == GK_OBJ_SENTINEL) {
        gk_obj_t sub = as_instance(self)->subobj[0];
        gk_obj_assert_native_inited(sub);
        // A type with this flag keeps its next-item function in the iter slot, so the sub-object
        // already is the iterator and there is no get-iterator function to call.
        if ((gk_obj_get_type(sub)->flags & GK_TYPE_FLAG_ITER_MASK) == GK_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return sub;
        }
        // A native get-iterator function may build its iterator inside the buffer, as the tuple's
        // does, so one is allocated when the caller supplied none.
        if (iter_buf == nullptr) {
            iter_buf = static_cast<gk_obj_iter_buf_t *>(m_malloc(sizeof(gk_obj_iter_buf_t)));
        }
        return gk_getiter(sub, iter_buf);
    }
    if (dest[0] == GK_OBJ_NULL) {
        return GK_OBJ_NULL;
    }
    return call_found(dest, 0, 0, nullptr);
}

int instance_get_buffer(gk_obj_t self, gk_buffer_info_t *info, gk_uint_t flags) {
    gk_obj_t dest[2];
    // No special method stands for the buffer protocol, so the name is empty and the request can
    // succeed only through a native base's slot. A result of 1 reports failure.
    instance_lookup(self, GK_QSTR_, SLOT_buffer, dest);
    if (dest[0] != GK_OBJ_SENTINEL) {
        return 1;
    }
    gk_obj_t sub = as_instance(self)->subobj[0];
    gk_obj_assert_native_inited(sub);
    return GK_OBJ_TYPE_GET_SLOT(gk_obj_get_type(sub), buffer)(sub, info, flags);
}

// ---------------------------------------------------------------------------
// Creating a class.

// True when a class entry needs the descriptor and hook processing.
bool needs_special_accessors(qstr name, gk_obj_t value) {
    // __getattr__ is not listed because instance_attr_load looks for it after a miss whether the
    // flag is set or not.
    if (name == GK_QSTR___setattr__ || name == GK_QSTR___delattr__ ||
        gk_obj_is_exact_type(value, &gk_type_property)) {
        return true;
    }
    // Having one of these three methods is enough to make the value a descriptor.
    for (qstr q : {GK_QSTR___get__, GK_QSTR___set__, GK_QSTR___delete__}) {
        gk_obj_t dest[2];
        gk_load_method_protected(value, q, dest, true);
        if (dest[0] != GK_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

gk_obj_t new_type(gk_obj_t name_in, gk_obj_t bases_in, gk_obj_t dict_in) {
    if (!gk_obj_is_str(name_in) || !gk_obj_is_exact_type(bases_in, &gk_type_tuple) ||
        !(gk_obj_is_exact_type(dict_in, &gk_type_dict) || gk_obj_is_exact_type(dict_in, &gk_type_ordereddict))) {
        gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
    }
    qstr name = gk_obj_str_get_qstr(name_in);
    size_t n_bases;
    gk_obj_t *bases;
    gk_obj_tuple_get(bases_in, &n_bases, &bases);
    uint16_t flags = GK_TYPE_FLAG_INSTANCE_TYPE | GK_TYPE_FLAG_EQ_NOT_REFLEXIVE | GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                     GK_TYPE_FLAG_EQ_HAS_NEQ_TEST;
    for (size_t i = 0; i < n_bases; ++i) {
        if (!gk_obj_is_type_obj(bases[i])) {
            gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
        }
        gk_obj_type_t *base = const_cast<gk_obj_type_t *>(gk_obj_as_type(bases[i]));
        if (!GK_OBJ_TYPE_HAS_SLOT(base, make_new)) {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)base->name);
        }
        if (gk_obj_is_instance_type(base)) {
            base->flags |= GK_TYPE_FLAG_IS_SUBCLASSED;
        }
        flags |= base->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    const gk_obj_type_t *first = n_bases > 0 ? gk_obj_as_type(bases[0]) : nullptr;
    bool has_protocol = first != nullptr && GK_OBJ_TYPE_HAS_SLOT(first, protocol);
    size_t n_slots = n_bases == 0 ? 10 : has_protocol ? 12 : 11;
    gk_obj_type_t *type =
        static_cast<gk_obj_type_t *>(m_malloc0(sizeof(gk_obj_type_t) + n_slots * sizeof(gk_type_slot_t)));
    // Absences remembered for a freed class at this address end here.
    ++gk_map_key_epoch;
    type->base.type = &gk_type_type;
    type->name = name;
    GK_OBJ_TYPE_SET_SLOT(type, make_new, instance_make_new, 0);
    GK_OBJ_TYPE_SET_SLOT(type, print, instance_print, 1);
    GK_OBJ_TYPE_SET_SLOT(type, call, instance_call, 2);
    GK_OBJ_TYPE_SET_SLOT(type, unary_op, instance_unary_op, 3);
    GK_OBJ_TYPE_SET_SLOT(type, binary_op, instance_binary_op, 4);
    GK_OBJ_TYPE_SET_SLOT(type, attr, instance_attr, 5);
    GK_OBJ_TYPE_SET_SLOT(type, subscr, instance_subscr, 6);
    type->slots[7].iter.getiter = instance_getiter;
    type->slot_index_iter = 8;
    GK_OBJ_TYPE_SET_SLOT(type, buffer, instance_get_buffer, 8);
    GK_OBJ_TYPE_SET_SLOT(type, locals_dict, gk_obj_cast<gk_obj_dict_t>(dict_in), 9);
    if (n_bases == 1) {
        GK_OBJ_TYPE_SET_SLOT(type, parent, GK_OBJ_TO_PTR(bases[0]), 10);
    } else if (n_bases > 1) {
        GK_OBJ_TYPE_SET_SLOT(type, parent, GK_OBJ_TO_PTR(bases_in), 10);
    }
    if (has_protocol) {
        GK_OBJ_TYPE_SET_SLOT(type, protocol, GK_OBJ_TYPE_GET_SLOT(first, protocol), 11);
    }

    gk_map_t *map = gk_obj_dict_get_map(dict_in);
    gk_obj_t set_names = GK_OBJ_NULL;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!gk_map_slot_is_filled(map, i)) {
            continue;
        }
        gk_map_elem_t *elem = &map->table[i];
        qstr key = gk_obj_is_qstr(elem->key) ? GK_OBJ_QSTR_VALUE(elem->key) : GK_QSTR_;
        if (!(flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && needs_special_accessors(key, elem->value)) {
            flags |= GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        gk_obj_t dest[2];
        gk_load_method_protected(elem->value, GK_QSTR___set_name__, dest, true);
        if (dest[0] != GK_OBJ_NULL) {
            if (set_names == GK_OBJ_NULL) {
                set_names = gk_obj_new_list(0, nullptr);
            }
            gk_obj_list_append(set_names, dest[0]);
            gk_obj_list_append(set_names, dest[1]);
            gk_obj_list_append(set_names, elem->key);
        }
    }
    type->flags = flags;

    const gk_obj_type_t *native = nullptr;
    size_t n_native = 0;
    find_native_base(type, &native, &n_native);
    if (n_native > 1) {
        gk_raise_TypeError(GK_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    // An exception's __cause__, __context__, __suppress_context__ and
    // __traceback__ act as data descriptors: stores must reach the native
    // record's checks, not the members.
    if (native != nullptr && gk_obj_is_exception_type(GK_OBJ_FROM_PTR(native))) {
        type->flags |= GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }

    gk_map_elem_t *new_elem = gk_map_lookup(map, GK_OBJ_NEW_QSTR(GK_QSTR___new__), GK_MAP_LOOKUP);
    if (new_elem != nullptr && gk_obj_get_type(new_elem->value)->name == GK_QSTR_function) {
        gk_obj_static_class_method_t *wrap =
            gk_obj_malloc(gk_obj_static_class_method_t, &gk_type_staticmethod);
        wrap->fun = new_elem->value;
        new_elem->value = GK_OBJ_FROM_PTR(wrap);
    }

    if (set_names != GK_OBJ_NULL) {
        size_t len;
        gk_obj_t *items;
        gk_obj_list_get(set_names, &len, &items);
        for (size_t i = 0; i + 2 < len; i += 3) {
            gk_obj_t args[2] = {GK_OBJ_FROM_PTR(type), items[i + 2]};
            call_found(items + i, 2, 0, args);
        }
    }

    // The nearest base's __init_subclass__ runs with the new class bound.
    gk_obj_t hook[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    class_lookup_data lk = {GK_OBJ_FROM_PTR(type), GK_QSTR___init_subclass__, 0, hook, false, false, false};
    bases_lookup(&lk, type);
    if (hook[0] != GK_OBJ_NULL) {
        if (hook[1] == GK_OBJ_NULL) {
            hook[1] = GK_OBJ_FROM_PTR(type);
        }
        call_found(hook, 0, 0, nullptr);
    }
    return GK_OBJ_FROM_PTR(type);
}

// ---------------------------------------------------------------------------
// The type `type`.

void type_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_printf(print, "<class '%q'>", (qstr)gk_obj_as_type(self)->name);
}

gk_obj_t type_make_new(const gk_obj_type_t *, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 3, false));
    switch (n_args) {
        case 1:
            return GK_OBJ_FROM_PTR(gk_obj_get_type(args[0]));
        case 3:
            return new_type(args[0], args[1], args[2]);
        // The count check lets two arguments through, and they are turned away here.
        default:
            gk_raise_TypeError(GK_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

// Calling a class creates an instance through its make_new slot, which is instance_make_new for a
// run-time class and the type's own constructor for a native one.
gk_obj_t type_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_type_t *type = gk_obj_as_type(self);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("can't create '%q' instances"), (qstr)type->name);
    }
    return GK_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

// Follows the dest convention of instance_attr, but here stores and deletes act on the class's own
// dictionary and leave the bases alone.
void type_attr(gk_obj_t self, qstr attr, gk_obj_t *dest) {
    gk_obj_type_t *type = const_cast<gk_obj_type_t *>(gk_obj_as_type(self));
    if (dest[0] == GK_OBJ_NULL) {
        if (attr == GK_QSTR___name__) {
            dest[0] = GK_OBJ_NEW_QSTR(type->name);
        } else if (attr == GK_QSTR___dict__ && GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const gk_obj_dict_t *dict = GK_OBJ_TYPE_GET_SLOT(type, locals_dict);
            // A fixed dictionary can be handed out directly. One that can still change is copied,
            // so that a class attribute cannot be set without the checks made further down.
            dest[0] = dict->map.is_fixed ? GK_OBJ_FROM_PTR(dict) : fixed_copy(&dict->map);
        } else if (attr == GK_QSTR___bases__) {
            if (type == &gk_type_object) {
                dest[0] = gk_obj_new_tuple(0, nullptr);
            } else {
                // A run-time class created without bases has no parent slot; it reports (object,)
                // here.
                gk_obj_t parent = GK_OBJ_TYPE_HAS_SLOT(type, parent)
                                      ? GK_OBJ_FROM_PTR(GK_OBJ_TYPE_GET_SLOT(type, parent))
                                      : GK_OBJ_FROM_PTR(&gk_type_object);
                dest[0] = gk_obj_is_exact_type(parent, &gk_type_tuple) ? parent : gk_obj_new_tuple(1, &parent);
            }
        } else {
            class_lookup_data lk = {self, attr, 0, dest, true, false, false};
            class_lookup(&lk, type, true);
        }
        return;
    }
    if (!GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return;
    }
    gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    // Returning with dest[0] still set reports failure, so a type whose dictionary is fixed
    // refuses both store and delete.
    if (map->is_fixed) {
        return;
    }
    gk_obj_t value = dest[1];
    if (value == GK_OBJ_NULL) {
        // Removing a key needs no change to the remembered absences, since a name that was missing
        // from the hierarchy is still missing afterwards.
        if (gk_map_lookup(map, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = GK_OBJ_NULL;
        }
        return;
    }
    if (!(type->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && needs_special_accessors(attr, value)) {
        // The subclasses took their flags when they were created, so they would go on using the
        // short attribute path and ignore the new hook or descriptor. The store is refused before
        // the dictionary is touched.
        if (type->flags & GK_TYPE_FLAG_IS_SUBCLASSED) {
            gk_raise_AttributeError(GK_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        type->flags |= GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    // This is the ordinary add, not the uncounted one used for instance members, because a name
    // gained by a class can make a remembered absence wrong.
    gk_map_lookup(map, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = GK_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// staticmethod, classmethod, property.

gk_obj_t wrapper_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    // One constructor and one record layout serve both staticmethod and classmethod. The type
    // stored in the header is what tells them apart at lookup.
    gk_obj_static_class_method_t *self = gk_obj_malloc(gk_obj_static_class_method_t, type);
    self->fun = args[0];
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t property_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 3, true));
    for (size_t i = 0; i < n_kw; ++i) {
        // The doc keyword is accepted and its value dropped; another name raises. Keywords follow
        // the positional arguments as pairs of name and value, hence the step of two.
        if (args[n_args + 2 * i] != GK_OBJ_NEW_QSTR(GK_QSTR_doc)) {
            gk_raise_TypeError(GK_ERROR_TEXT("unexpected keyword argument"));
        }
    }
    gk_obj_property_t *self = gk_obj_malloc(gk_obj_property_t, type);
    for (size_t i = 0; i < 3; ++i) {
        // The places are getter, setter, deleter, in that order. None marks a missing one, and the
        // load and store paths test for exactly that.
        self->proxy[i] = i < n_args ? args[i] : gk_const_none;
    }
    return GK_OBJ_FROM_PTR(self);
}

// Returns a changed copy and leaves the original alone, so a subclass can add a setter to an
// inherited property without altering the base class.
gk_obj_t property_with(gk_obj_t self_in, size_t which, gk_obj_t fun) {
    gk_obj_property_t *self = gk_obj_malloc(gk_obj_property_t, &gk_type_property);
    *self = *gk_obj_cast<gk_obj_property_t>(self_in);
    self->proxy[which] = fun;
    return GK_OBJ_FROM_PTR(self);
}
gk_obj_t property_getter(gk_obj_t self, gk_obj_t fun) { return property_with(self, 0, fun); }
gk_obj_t property_setter(gk_obj_t self, gk_obj_t fun) { return property_with(self, 1, fun); }
gk_obj_t property_deleter(gk_obj_t self, gk_obj_t fun) { return property_with(self, 2, fun); }
GK_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
GK_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
GK_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

const gk_rom_map_elem_t property_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_getter), GK_ROM_PTR(&property_getter_obj)},
    {GK_ROM_QSTR(GK_QSTR_setter), GK_ROM_PTR(&property_setter_obj)},
    {GK_ROM_QSTR(GK_QSTR_deleter), GK_ROM_PTR(&property_deleter_obj)},
};
GK_DEFINE_CONST_DICT(property_locals_dict, property_locals_table);

// ---------------------------------------------------------------------------
// super.

struct gk_obj_super_t {
    gk_obj_base_t base;
    // The search starts at the bases of this class, whatever the class of obj is.
    gk_obj_t type;
    // The object that found methods are bound to: an instance, or a class when super was given
    // one.
    gk_obj_t obj;
};

gk_obj_t super_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(2, 2, false));
    if (!gk_obj_is_type_obj(args[0])) {
        gk_raise_TypeError(GK_ERROR_TEXT("first argument to super() must be type"));
    }
    // The second argument may itself be a class, as in a class method; otherwise its type is
    // taken. Either way it must descend from the first argument, or the methods found would be
    // bound to an unrelated object.
    const gk_obj_type_t *cls = gk_obj_is_type_obj(args[1]) ? gk_obj_as_type(args[1]) : gk_obj_get_type(args[1]);
    if (!gk_obj_type_is_subclass(cls, gk_obj_as_type(args[0]))) {
        gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
    }
    gk_obj_super_t *self = gk_obj_malloc(gk_obj_super_t, type);
    self->type = args[0];
    self->obj = args[1];
    return GK_OBJ_FROM_PTR(self);
}

void super_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_super_t *self = gk_obj_cast<gk_obj_super_t>(self_in);
    gk_print_str(print, "<super: ");
    gk_obj_print_helper(print, self->type, PRINT_STR);
    gk_print_str(print, ", ");
    gk_obj_print_helper(print, self->obj, PRINT_STR);
    gk_print_str(print, ">");
}

// Handles loads alone: returning with dest[0] still set refuses a store or delete. The search
// covers the bases of the named class, so with class D(B, C), super(B, d) looks in the bases of B
// and does not go on to C.
void super_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return;
    }
    gk_obj_super_t *self = gk_obj_cast<gk_obj_super_t>(self_in);
    const gk_obj_type_t *type = gk_obj_as_type(self->type);
    // For __init__ the make_new slot is requested as well, so a native base answers with the
    // sentinel even if its dictionary has no __init__.
    class_lookup_data lk = {self->obj, attr, attr == GK_QSTR___init__ ? SLOT_make_new : 0, dest, false, false, false};
    bases_lookup(&lk, type);
    if (dest[0] == GK_OBJ_NULL) {
        // Object is tried last, and by name alone: with the slot request still in place, a
        // make_new on object would be taken for a native base to build.
        lk.slot_offset = 0;
        class_lookup(&lk, &gk_type_object, true);
    }
    if (dest[0] == GK_OBJ_SENTINEL) {
        // Calling the result runs native_base_init_wrapper with the instance as its first
        // argument, and that builds the sub-object.
        dest[0] = GK_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    // Nothing more is needed for a miss or a bound method. A property or descriptor goes on below
    // and is run with the original object, not with the super object.
    if (dest[0] == GK_OBJ_NULL || dest[1] != GK_OBJ_NULL) {
        return;
    }
    gk_obj_t member = dest[0];
    if (gk_obj_is_exact_type(member, &gk_type_property)) {
        gk_obj_t getter = gk_obj_cast<gk_obj_property_t>(member)->proxy[0];
        if (getter == gk_const_none) {
            gk_raise_AttributeError(GK_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = gk_call_function_1(getter, self->obj);
        return;
    }
    gk_obj_t get[2];
    gk_load_method_maybe(member, GK_QSTR___get__, get);
    if (get[0] != GK_OBJ_NULL) {
        gk_obj_t args[2] = {self->obj, GK_OBJ_FROM_PTR(gk_obj_get_type(self->obj))};
        dest[0] = call_found(get, 2, 0, args);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Public helpers.

gk_obj_t gk_obj_new_instance(const gk_obj_type_t *cls, const gk_obj_type_t **native_base) {
    const gk_obj_type_t *native = native_base_of(cls);
    if (native_base != nullptr) {
        *native_base = native;
    }
    return new_instance(cls, native);
}

// Called before the sub-object is used directly. Without it the marker, which is a function
// object, would be treated as a native object of the expected type.
void gk_obj_assert_native_inited(gk_obj_t native) {
    if (native == GK_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// Three outcomes: the object itself if its type matches exactly, the sub-object for an instance of
// a derived run-time class, and null otherwise. The sub-object is returned without a test, so it
// can still be the marker that gk_obj_assert_native_inited detects.
gk_obj_t gk_obj_cast_to_native_base(gk_obj_t o, const gk_obj_type_t *native_type) {
    const gk_obj_type_t *type = gk_obj_get_type(o);
    if (type == native_type) {
        return o;
    }
    if (!gk_obj_is_instance_type(type) || !gk_obj_type_is_subclass(type, native_type)) {
        return GK_OBJ_NULL;
    }
    const gk_obj_type_t *native = native_base_of(type);
    if (native == nullptr) {
        return GK_OBJ_NULL;
    }
    return as_instance(o)->subobj[0];
}

bool gk_obj_instance_is_callable(gk_obj_t self) {
    gk_obj_t dest[2];
    instance_lookup(self, GK_QSTR___call__, SLOT_call, dest);
    // Finding a native call slot does not settle the question; the sub-object itself is then asked
    // whether it can be called.
    return dest[0] == GK_OBJ_SENTINEL ? gk_obj_is_callable(as_instance(self)->subobj[0]) : dest[0] != GK_OBJ_NULL;
}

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
            gk_cstack_check(); // all bases but the last by recursion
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

// Either argument may be an ordinary object; the answer is then false, and no conversion to a type
// is attempted.
bool gk_obj_is_subclass_fast(gk_obj_t type, gk_obj_t cls) {
    return gk_obj_is_type_obj(type) && gk_obj_is_type_obj(cls) &&
           gk_obj_type_is_subclass(gk_obj_as_type(type), gk_obj_as_type(cls));
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_type, GK_QSTR_type, GK_TYPE_FLAG_NONE,
                         make_new, type_make_new,
                         print, type_print,
                         call, type_call,
                         attr, type_attr);

GK_DEFINE_CONST_OBJ_TYPE(gk_type_staticmethod, GK_QSTR_staticmethod, GK_TYPE_FLAG_NONE,
                         make_new, wrapper_make_new);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_classmethod, GK_QSTR_classmethod, GK_TYPE_FLAG_NONE,
                         make_new, wrapper_make_new);
// The type has no attribute slot of its own: getter, setter and deleter are found through its
// dictionary and return new properties.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_property, GK_QSTR_property, GK_TYPE_FLAG_NONE,
                         make_new, property_make_new,
                         locals_dict, &property_locals_dict);
// Attribute access goes entirely through super_attr, so a name is looked up for the wrapped object
// and not on the super object itself.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_super, GK_QSTR_super, GK_TYPE_FLAG_NONE,
                         make_new, super_make_new,
                         print, super_print,
                         attr, super_attr);
