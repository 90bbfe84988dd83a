// Name-to-value tables (gk_map_t) and key-only tables (gk_set_t).
//
// One three-word record serves three regimes, chosen by flag bits in its
// first word:
//   - hash table (default): open addressing with linear probing over `alloc`
//     slots. A never-used slot has key GK_OBJ_NULL; a deleted one has key
//     GK_OBJ_SENTINEL (a tombstone), unless the slot after it is empty, in
//     which case it becomes empty too. A table of up to 12 slots grows
//     (through the size table) when every slot holds a live key and a new key
//     arrives; a larger one when a new key would fill more than three
//     quarters of it. The slot a key lands in, and with it the iteration
//     order of dicts and sets, is fixed by the hash, the size sequence and
//     the order of operations alone.
//   - ordered array (`is_ordered`): slots 0..used-1 hold the live entries in
//     insertion order and are searched linearly; it grows by 4 slots.
//   - fixed table (`is_fixed`, always with `is_ordered`): a constant array the
//     map does not own (read-only memory, or a run of keyword arguments);
//     only plain lookups are allowed.
// While `all_keys_are_qstrs` is set every key ever added is an interned
// string, so keys compare by identity alone.
//
// A 128-entry cache in the VM state remembers, per key word, the low 16 bits
// of the slot where that key was last found in any map; a probe of that slot
// comes before the search, and a stale entry merely misses. (Sixteen bits
// cover the tables of real programs, so the store of `d[k] = d.get(k, 0) + 1`
// finds the slot its read found, whatever the table's size.)
//
// Lookups may call user code (__hash__, __eq__) that changes the very table
// being searched. The search notices (table, alloc or used changed) and starts
// again, so it never reads a table that was freed or resized under it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkstate.h"
#include "py/obj.h"

struct gk_map_elem_t {
    gk_obj_t key;
    gk_obj_t value;
};

// A constant (read-only) entry; same layout as gk_map_elem_t.
struct gk_rom_map_elem_t {
    gk_rom_obj_t key;
    gk_rom_obj_t value;
};

struct gk_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    gk_map_elem_t *table;
};

static_assert(sizeof(gk_map_t) == 3 * sizeof(size_t), "map header is three words");
static_assert(sizeof(gk_map_elem_t) == sizeof(gk_rom_map_elem_t), "rom entries match");

struct gk_set_t {
    size_t alloc;
    size_t used;
    gk_obj_t *table;
};

enum gk_map_lookup_kind_t : uint8_t {
    GK_MAP_LOOKUP = 0,
    GK_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    GK_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    GK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // sets only
};

// A constant map over a constant array of entries: qstr keys, ordered, fixed.
#define GK_DEFINE_CONST_MAP(map_name, table_name) \
    const gk_map_t map_name = { \
        .all_keys_are_qstrs = 1, \
        .is_fixed = 1, \
        .is_ordered = 1, \
        .used = GK_ARRAY_SIZE(table_name), \
        .alloc = GK_ARRAY_SIZE(table_name), \
        .table = (gk_map_elem_t *)(gk_rom_map_elem_t *)table_name, \
    }

// True when the slot holds a live entry (neither empty nor a tombstone).
static inline bool gk_map_slot_is_filled(const gk_map_t *map, size_t pos) {
    gk_obj_t key = map->table[pos].key;
    return key != GK_OBJ_NULL && key != GK_OBJ_SENTINEL;
}
static inline bool gk_set_slot_is_filled(const gk_set_t *set, size_t pos) {
    gk_obj_t key = set->table[pos];
    return key != GK_OBJ_NULL && key != GK_OBJ_SENTINEL;
}

// The first size of the table sequence that is >= x; past the end of the
// table, x + x/2 with bit 0 set.
size_t get_hash_alloc_greater_or_equal_to(size_t x);

void gk_map_init(gk_map_t *map, size_t n);
void gk_map_init_fixed_table(gk_map_t *map, size_t n, const gk_obj_t *table);
void gk_map_deinit(gk_map_t *map);
void gk_map_clear(gk_map_t *map);
// Finds (or adds, or removes) the slot of `key`. Adding never returns null and
// may raise MemoryError; hashing may raise TypeError. After a removal the slot
// still holds the removed value: the caller reads it and clears it.
//
// The lookup cache is tried inline: it remembers, per key word, the slot
// where that key was last found in any table; a slot index beyond this
// table, or holding another key, is a miss and the search runs.
gk_map_elem_t *gk_map_lookup_search(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind);
// The lookup cache's slot for key when it holds key in this table, else null
// (the key may still be elsewhere in the table).
inline gk_map_elem_t *gk_map_cache_probe(gk_map_t *map, gk_obj_t key) {
    constexpr size_t cache_size = GK_ARRAY_SIZE(gk_state_ctx.vm.map_lookup_cache);
    size_t index = GK_STATE_VM(map_lookup_cache)[(uintptr_t(key) >> 2) % cache_size];
    if (index < map->alloc && map->table[index].key == key) {
        return &map->table[index];
    }
    return nullptr;
}
// gk_map_lookup_search(map, key, GK_MAP_LOOKUP) for an interned-string key in
// a hash table whose keys are all interned strings: the probe compares words
// alone. The commonest search (globals, attributes, methods), called from the
// inline lookup below to spare it a dispatch.
gk_map_elem_t *gk_map_lookup_qstr_in_hashed(gk_map_t *map, gk_obj_t key);
inline gk_map_elem_t *gk_map_lookup(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind) {
    if (kind != GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
        if (gk_map_elem_t *elem = gk_map_cache_probe(map, key)) {
            return elem;
        }
    }
    if (kind == GK_MAP_LOOKUP && gk_obj_is_qstr(key) && map->all_keys_are_qstrs && !map->is_ordered) {
        return gk_map_lookup_qstr_in_hashed(map, key);
    }
    return gk_map_lookup_search(map, key, kind);
}
void gk_map_rehash(gk_map_t *map);
// Makes room for n live entries without further growth (a hash table is
// rehashed to a size that holds them; an ordered array is lengthened), so a
// map about to be filled with a known number of keys grows once. A hash
// table the heap has no room for is left as it is (its keys make room as
// they come); lengthening an ordered array may raise MemoryError. Does
// nothing to a fixed map or to one with room already.
void gk_map_reserve(gk_map_t *map, size_t n);

// Counts the events that can give a map a key it lacked (insertions, tables
// created non-empty). A search that found a key absent from a map stays true
// while the count is unchanged; 64 bits never wrap in practice.
extern uint64_t gk_map_key_epoch;

// GK_MAP_LOOKUP_ADD_IF_NOT_FOUND without advancing gk_map_key_epoch, for
// tables that no cache of absent keys ever covers (instance members): an
// instance's attributes never answer a globals or class lookup.
gk_map_elem_t *gk_map_add_uncounted(gk_map_t *map, gk_obj_t key);
// gk_map_init for a table its caller leaves empty (instance members): empty
// slots give no map a key, so gk_map_key_epoch stays as it is.
void gk_map_init_uncounted(gk_map_t *map, size_t n);

void gk_set_init(gk_set_t *set, size_t n);
// Returns the element found or added, or GK_OBJ_NULL. Kind bit 0 adds, bit 1
// removes, so kind 3 toggles membership.
gk_obj_t gk_set_lookup(gk_set_t *set, gk_obj_t key, gk_map_lookup_kind_t kind);
void gk_set_rehash(gk_set_t *set);
// Makes room for n elements without further growth (as gk_map_reserve).
void gk_set_reserve(gk_set_t *set, size_t n);
gk_obj_t gk_set_remove_first(gk_set_t *set);
void gk_set_clear(gk_set_t *set);
