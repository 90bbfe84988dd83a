// Hash maps and sets: see map.h for the three regimes and the invariants.
//
// Growth follows one size sequence (hash_allocation_sizes) for maps and sets.
// A hash table is never rehashed on a load factor: only when a new key
// arrives and every slot holds a live key, and tombstones are reused first.
//
// Every search that may call user code (hashing an object, comparing keys
// with a user __eq__) re-reads the table afterwards. A callback that changed
// the table (new table, new size or a different number of entries) makes the
// search start again from the hash, so no search ever continues over a table
// that was freed, reallocated or shrunk under it.
//
// A hash table of odd size carries one hidden word past its last slot: the
// probe bound, the largest distance (in slots, wrapping) from its home slot
// hash % alloc at which any key was placed since the table was made. A key
// that is present lies within that distance, so a search that does not add
// stops after bound + 1 probes instead of running on to an empty slot;
// removals leave the bound as it is, which keeps it sound. The word costs no
// memory: every odd-sized table leaves it spare in its last heap block.
// Even sizes (the small tables only) have no bound and search to the end.
//
// gk_map_key_epoch counts every event that can give a map a key it lacked:
// each insertion, and each table made non-empty from the start (a fixed run
// of keys, a table sized for a copy). The caches of absent names (globals,
// class hierarchies) stay valid only while it is unchanged.
#include "py/map.h"

#include <cstring>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

uint64_t gk_map_key_epoch = 1;

namespace {

constexpr uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243,
    10861, 16273, 24407, 36607, 54907,
};
static_assert(sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) == 34);

constexpr size_t lookup_cache_size = sizeof(gk_state_ctx.vm.map_lookup_cache);

// Allocates a zero-filled array of n items of `size` bytes (none for n = 0).
void *table_new(size_t n, size_t size) {
    if (n == 0) {
        return nullptr;
    }
    if (n > SIZE_MAX / size) {
        m_malloc_fail(SIZE_MAX);
    }
    return m_malloc0(n * size);
}

// Slots allocated for a hash table of `alloc` slots: one more (the probe
// bound) when alloc is odd.
inline size_t hashed_table_len(size_t alloc) {
    return alloc + (alloc & 1);
}

// The probe bound of a hash table, or SIZE_MAX when it has none.
inline size_t map_probe_bound(const gk_map_t *map) {
    return (map->alloc & 1) ? (size_t)map->table[map->alloc].key : SIZE_MAX;
}
inline size_t set_probe_bound(const gk_set_t *set) {
    return (set->alloc & 1) ? (size_t)set->table[set->alloc] : SIZE_MAX;
}

// Distance from home slot `start` to slot `pos`, wrapping.
inline size_t probe_distance(size_t start, size_t pos, size_t alloc) {
    return pos >= start ? pos - start : pos + alloc - start;
}

inline void map_note_placed(gk_map_t *map, size_t start, size_t pos) {
    if (map->alloc & 1) {
        size_t d = probe_distance(start, pos, map->alloc);
        gk_obj_t &bound = map->table[map->alloc].key;
        if (d > (size_t)bound) {
            bound = (gk_obj_t)d;
        }
    }
}
inline void set_note_placed(gk_set_t *set, size_t start, size_t pos) {
    if (set->alloc & 1) {
        size_t d = probe_distance(start, pos, set->alloc);
        gk_obj_t &bound = set->table[set->alloc];
        if (d > (size_t)bound) {
            bound = (gk_obj_t)d;
        }
    }
}

// Two distinct words name different keys when both are small ints or both
// are interned strings; mixed kinds still go through the equality test.
inline bool distinct_words_differ(gk_obj_t a, gk_obj_t b) {
    return (gk_obj_is_small_int(a) && gk_obj_is_small_int(b)) ||
        (gk_obj_is_qstr(a) && gk_obj_is_qstr(b));
}

inline uint8_t &cache_entry(gk_obj_t key) {
    return GK_STATE_VM(map_lookup_cache)[((uintptr_t)key >> 2) % lookup_cache_size];
}

// The hash of a map key as an unsigned 32-bit number; may call user code and
// may raise TypeError for unhashable keys.
uint32_t map_key_hash(gk_obj_t key) {
    if (gk_obj_is_qstr(key)) {
        return qstr_hash(GK_OBJ_QSTR_VALUE(key));
    }
    return gk_obj_hash_uint32(key);
}

// What a callback could change under a search in progress.
struct map_shape {
    gk_map_elem_t *table;
    size_t alloc;
    size_t used;
};
inline map_shape shape_of(const gk_map_t *map) {
    return {map->table, map->alloc, map->used};
}
inline bool same_shape(const gk_map_t *map, map_shape s) {
    return map->table == s.table && map->alloc == s.alloc && map->used == s.used;
}

enum class match { no, yes, table_changed };

// Compares a stored key with the searched one by the runtime equality test,
// reporting whether the test changed the map.
match map_keys_match(gk_map_t *map, gk_obj_t stored, gk_obj_t key) {
    map_shape before = shape_of(map);
    bool equal = gk_obj_equal(stored, key);
    if (!same_shape(map, before)) {
        return match::table_changed;
    }
    return equal ? match::yes : match::no;
}

gk_map_elem_t *map_add_at(gk_map_t *map, gk_map_elem_t *slot, gk_obj_t key) {
    ++gk_map_key_epoch;
    map->used++;
    slot->key = key;
    slot->value = GK_OBJ_NULL;
    if (!gk_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

gk_map_elem_t *ordered_lookup(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind,
    bool compare_only_ptrs, bool *restart) {
    for (size_t i = 0; i < map->used; i++) {
        gk_map_elem_t *elem = &map->table[i];
        if (elem->key != key) {
            if (compare_only_ptrs) {
                continue;
            }
            match m = map_keys_match(map, elem->key, key);
            if (m == match::table_changed) {
                *restart = true;
                return nullptr;
            }
            if (m == match::no) {
                continue;
            }
            elem = &map->table[i];
        }
        if (kind == GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
            gk_obj_t value = elem->value;
            map->used--;
            memmove(elem, elem + 1, (map->used - i) * sizeof(gk_map_elem_t));
            elem = &map->table[map->used];
            elem->key = GK_OBJ_NULL;
            elem->value = value;
        }
        cache_entry(key) = (uint8_t)(elem - map->table);
        return elem;
    }
    if (kind != GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t new_alloc = map->alloc + 4;
        if (new_alloc > SIZE_MAX / sizeof(gk_map_elem_t)) {
            m_malloc_fail(SIZE_MAX);
        }
        map->table = (gk_map_elem_t *)m_realloc(map->table, new_alloc * sizeof(gk_map_elem_t));
        memset(&map->table[map->alloc], 0, 4 * sizeof(gk_map_elem_t));
        map->alloc = new_alloc;
    }
    return map_add_at(map, &map->table[map->used], key);
}

gk_map_elem_t *hashed_lookup(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind,
    uint32_t hash, bool compare_only_ptrs, bool *restart) {
    if (map->alloc == 0) {
        if (kind != GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        gk_map_rehash(map);
    }
    bool adding = kind == GK_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    size_t start = hash % map->alloc;
    size_t pos = start;
    size_t probes_left = adding ? SIZE_MAX : map_probe_bound(map);
    gk_map_elem_t *avail = nullptr;
    for (;;) {
        gk_map_elem_t *slot = &map->table[pos];
        if (slot->key == GK_OBJ_NULL) {
            if (!adding) {
                return nullptr;
            }
            gk_map_elem_t *at = avail ? avail : slot;
            map_note_placed(map, start, at - map->table);
            return map_add_at(map, at, key);
        }
        if (slot->key == GK_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else {
            bool found = slot->key == key;
            if (!found && !compare_only_ptrs && !distinct_words_differ(slot->key, key)) {
                match m = map_keys_match(map, slot->key, key);
                if (m == match::table_changed) {
                    *restart = true;
                    return nullptr;
                }
                found = m == match::yes;
            }
            if (found) {
                if (kind == GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used--;
                    size_t next = (pos + 1) % map->alloc;
                    slot->key = map->table[next].key == GK_OBJ_NULL ? GK_OBJ_NULL : GK_OBJ_SENTINEL;
                }
                cache_entry(key) = (uint8_t)pos;
                return slot;
            }
        }
        if (probes_left-- == 0) {
            return nullptr;  // past the probe bound: the key is absent
        }
        // Wrap without a division: this loop is the hot path of every lookup.
        if (++pos == map->alloc) {
            pos = 0;
        }
        if (pos == start) {
            if (!adding) {
                return nullptr;
            }
            if (avail != nullptr) {
                map_note_placed(map, start, avail - map->table);
                return map_add_at(map, avail, key);
            }
            gk_map_rehash(map);
            start = hash % map->alloc;
            pos = start;
        }
    }
}

} // namespace

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    return (x + x / 2) | 1;
}

void gk_map_init(gk_map_t *map, size_t n) {
    if (n != 0) {
        ++gk_map_key_epoch;  // the caller may fill the table directly (a copy)
    }
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
    map->table = (gk_map_elem_t *)table_new(hashed_table_len(n), sizeof(gk_map_elem_t));
}

void gk_map_init_fixed_table(gk_map_t *map, size_t n, const gk_obj_t *table) {
    ++gk_map_key_epoch;
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (gk_map_elem_t *)table;
}

void gk_map_deinit(gk_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

void gk_map_clear(gk_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

void gk_map_rehash(gk_map_t *map) {
    size_t old_alloc = map->alloc;
    gk_map_elem_t *old_table = map->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    gk_map_elem_t *new_table = (gk_map_elem_t *)table_new(hashed_table_len(new_alloc), sizeof(gk_map_elem_t));
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; i++) {
        gk_obj_t key = old_table[i].key;
        if (key != GK_OBJ_NULL && key != GK_OBJ_SENTINEL) {
            gk_map_lookup(map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    m_free(old_table);
}

gk_map_elem_t *gk_map_add_uncounted(gk_map_t *map, gk_obj_t key) {
    uint64_t before = gk_map_key_epoch;
    gk_map_elem_t *elem = gk_map_lookup(map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // One step exactly is this insertion alone: a growth re-inserts the old
    // keys, and anything run by a collection during it counts as well, and
    // those leave the count advanced.
    if (gk_map_key_epoch == before + 1) {
        gk_map_key_epoch = before;
    }
    return elem;
}

gk_map_elem_t *gk_map_lookup_search(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind) {
    GK_ASSERT(!map->is_fixed || kind == GK_MAP_LOOKUP);

    // The commonest lookup, a name in a hashed table of names: probing
    // compares words only, as the general search below would for it.
    if (kind == GK_MAP_LOOKUP && gk_obj_is_qstr(key) && map->all_keys_are_qstrs && !map->is_ordered) {
        size_t alloc = map->alloc;
        if (alloc == 0) {
            return nullptr;
        }
        size_t pos = qstr_hash(GK_OBJ_QSTR_VALUE(key)) % alloc;
        size_t probes_left = map_probe_bound(map);
        for (size_t n = 0; n < alloc; ++n) {
            gk_map_elem_t *slot = &map->table[pos];
            if (slot->key == key) {
                cache_entry(key) = (uint8_t)pos;
                return slot;
            }
            if (slot->key == GK_OBJ_NULL || probes_left-- == 0) {
                return nullptr;
            }
            if (++pos == alloc) {
                pos = 0;
            }
        }
        return nullptr;
    }

    bool key_is_heap_str = false;
    if (map->all_keys_are_qstrs && !gk_obj_is_qstr(key)) {
        key_is_heap_str = gk_obj_is_exact_type(key, &gk_type_str);
        // A key that is no string at all cannot be among interned-string keys.
        if (!key_is_heap_str && kind != GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        for (;;) {
            bool restart = false;
            bool compare_only_ptrs = map->all_keys_are_qstrs && !key_is_heap_str;
            gk_map_elem_t *elem = ordered_lookup(map, key, kind, compare_only_ptrs, &restart);
            if (!restart) {
                return elem;
            }
        }
    }

    if (map->alloc == 0 && kind != GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    for (;;) {
        uint32_t hash = map_key_hash(key);
        bool restart = false;
        bool compare_only_ptrs = map->all_keys_are_qstrs && !key_is_heap_str;
        gk_map_elem_t *slot = hashed_lookup(map, key, kind, hash, compare_only_ptrs, &restart);
        if (!restart) {
            return slot;
        }
    }
}

// ---------------------------------------------------------------------------
// Sets: the map's probing over keys alone, always hashed, no cache, and the
// lookup kind taken bit by bit.

namespace {

struct set_shape {
    gk_obj_t *table;
    size_t alloc;
    size_t used;
};

gk_obj_t set_remove_at(gk_set_t *set, size_t pos) {
    gk_obj_t elem = set->table[pos];
    set->used--;
    size_t next = (pos + 1) % set->alloc;
    set->table[pos] = set->table[next] == GK_OBJ_NULL ? GK_OBJ_NULL : GK_OBJ_SENTINEL;
    return elem;
}

gk_obj_t set_add_at(gk_set_t *set, gk_obj_t *slot, gk_obj_t key) {
    set->used++;
    *slot = key;
    return key;
}

gk_obj_t hashed_set_lookup(gk_set_t *set, gk_obj_t key, unsigned kind, uint32_t hash,
    bool *restart) {
    bool adding = kind & GK_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (set->alloc == 0) {
        if (!adding) {
            return GK_OBJ_NULL;
        }
        gk_set_rehash(set);
    }
    size_t start = hash % set->alloc;
    size_t pos = start;
    size_t probes_left = adding ? SIZE_MAX : set_probe_bound(set);
    gk_obj_t *avail = nullptr;
    for (;;) {
        gk_obj_t *slot = &set->table[pos];
        gk_obj_t stored = *slot;
        if (stored == GK_OBJ_NULL) {
            if (!adding) {
                return GK_OBJ_NULL;
            }
            gk_obj_t *at = avail ? avail : slot;
            set_note_placed(set, start, at - set->table);
            return set_add_at(set, at, key);
        }
        if (stored == GK_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else {
            // Identity first: an element is always a member of its own set,
            // even one unequal to itself (NaN).
            set_shape before = {set->table, set->alloc, set->used};
            bool found = stored == key ||
                (!distinct_words_differ(stored, key) && gk_obj_equal(stored, key));
            if (set->table != before.table || set->alloc != before.alloc ||
                set->used != before.used) {
                *restart = true;
                return GK_OBJ_NULL;
            }
            if (found) {
                if (kind & GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    set_remove_at(set, pos);
                }
                return stored;
            }
        }
        if (probes_left-- == 0) {
            return GK_OBJ_NULL;  // past the probe bound: the key is absent
        }
        if (++pos == set->alloc) {
            pos = 0;
        }
        if (pos == start) {
            if (!adding) {
                return GK_OBJ_NULL;
            }
            if (avail != nullptr) {
                set_note_placed(set, start, avail - set->table);
                return set_add_at(set, avail, key);
            }
            gk_set_rehash(set);
            start = hash % set->alloc;
            pos = start;
        }
    }
}

} // namespace

void gk_set_init(gk_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = (gk_obj_t *)table_new(hashed_table_len(n), sizeof(gk_obj_t));
}

void gk_set_rehash(gk_set_t *set) {
    size_t old_alloc = set->alloc;
    gk_obj_t *old_table = set->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    // Allocate first: if the heap is exhausted the set stays as it was.
    gk_obj_t *new_table = (gk_obj_t *)table_new(hashed_table_len(new_alloc), sizeof(gk_obj_t));
    set->alloc = new_alloc;
    set->used = 0;
    set->table = new_table;
    for (size_t i = 0; i < old_alloc; i++) {
        gk_obj_t key = old_table[i];
        if (key != GK_OBJ_NULL && key != GK_OBJ_SENTINEL) {
            gk_set_lookup(set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_free(old_table);
}

gk_obj_t gk_set_lookup(gk_set_t *set, gk_obj_t key, gk_map_lookup_kind_t kind) {
    if (set->alloc == 0 && !(kind & GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return GK_OBJ_NULL;
    }
    for (;;) {
        uint32_t hash = gk_obj_hash_uint32(key);
        bool restart = false;
        gk_obj_t result = hashed_set_lookup(set, key, kind, hash, &restart);
        if (!restart) {
            return result;
        }
    }
}

gk_obj_t gk_set_remove_first(gk_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (gk_set_slot_is_filled(set, pos)) {
            return set_remove_at(set, pos);
        }
    }
    return GK_OBJ_NULL;
}

void gk_set_clear(gk_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
