// Hash maps and sets: see map.h for the three regimes and the invariants.
//
// Growth. Maps and sets take their sizes from one sequence
// (hash_allocation_sizes). A table of at most 12 slots fills completely
// before it grows: its probes are short whatever its load, and the members of
// instances, the most numerous tables, stay as small as they can be. A larger
// table grows when a new key would leave less than a quarter of its slots
// without a live key, so runs of occupied slots stay short and building a
// table of n keys costs O(n) probes. It grows to the next size of the
// sequence that holds the new count within that limit; a set passes over the
// sizes below 12 that are not multiples of 4, which cost the heap as much as
// the next multiple (four set slots fill one heap block). Tombstones do not
// count towards the limit and are reused first; a growth drops them. A
// growth past the limit that finds no room in the heap is put off: the key
// takes a free slot of the table it has (see growth_for), so the limit
// costs speed, never capacity, when memory is short.
//
// A growth re-inserts the keys in old slot order. A key whose hash runs no
// user code (small int, string, bytes) goes straight to the first empty slot
// of its probe path in the new table: the keys are distinct, so nothing needs
// comparing. Any other key goes through the full search, and once one has
// (its hashing may have run user code that changed the table) the rest do
// too.
//
// Comparing keys. The search compares object words first; two distinct small
// ints, or two distinct interned strings, are different keys. Two strings
// (interned or heap `str`) compare by their stored hashes, and only equal
// hashes go on to lengths and bytes, and a string never equals a small int:
// none of that calls the runtime's equality test. Every other pair goes
// through that test, which may run user code. A search for an interned
// string among interned strings compares words alone; one for a small int
// or a string starts without the equality test at all and hands over to
// the general search when it meets a key of another kind.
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
// class hierarchies) stay valid only while it is unchanged. Re-insertion by a
// growth gives no map a new key and is not counted.
#include "py/map.h"

#include <cstring>
#include <type_traits>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtype.h"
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

constexpr size_t lookup_cache_size = GK_ARRAY_SIZE(gk_state_ctx.vm.map_lookup_cache);

// Tables up to this many slots fill completely before growing.
constexpr size_t small_table_slots = 12;
// Set slots in one heap block.
constexpr size_t set_slots_per_block = 4;

// The live entries a hash table of `alloc` slots holds before it grows.
inline size_t fill_limit(size_t alloc) {
    return alloc <= small_table_slots ? alloc : alloc - alloc / 4;
}

// The size a table of `alloc` slots grows to so as to hold `needed` entries.
size_t grown_alloc(size_t alloc, size_t needed, bool is_set) {
    size_t n = needed > alloc + 1 ? needed : alloc + 1;
    if (n <= small_table_slots) {
        // The sequence runs through the even numbers up to 12.
        size_t step = is_set ? set_slots_per_block : 2;
        return (n + step - 1) / step * step;
    }
    n = get_hash_alloc_greater_or_equal_to(n);
    while (fill_limit(n) < needed) {
        n = get_hash_alloc_greater_or_equal_to(n + 1);
    }
    return n;
}

// Whether an insertion that brings a table of `alloc` slots to `needed` live
// entries grows it first. Past the fill limit it should; but when the heap
// has no room for the larger table (a large block in a fragmented heap) the
// key takes a free slot of this one instead, and the growth is tried once
// more halfway to full, so a table never holds less than it would if it
// filled up completely, and a heap without room costs two failed attempts
// (each a collection), not one per key. With no slot left it must grow.
enum class growth { none, wanted, required };
inline growth growth_for(size_t alloc, size_t needed) {
    size_t limit = fill_limit(alloc);
    if (needed <= limit) {
        return growth::none;
    }
    if (needed > alloc) {
        return growth::required;
    }
    bool retry = needed == limit + 1 || needed == limit + (alloc - limit) / 2 + 1;
    return retry ? growth::wanted : growth::none;
}

// Allocates a zero-filled array of n items of `size` bytes (none for n = 0).
// When the heap has no room: raises MemoryError if `required`, else returns
// null.
void *table_new(size_t n, size_t size, bool required = true) {
    if (n == 0) {
        return nullptr;
    }
    if (n > SIZE_MAX / size) {
        if (!required) {
            return nullptr;
        }
        m_malloc_fail(SIZE_MAX);
    }
    return m_malloc_helper(n * size, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT | (required ? M_MALLOC_RAISE_ERROR : 0));
}

// Slots allocated for a hash table of `alloc` slots: one more (the probe
// bound) when alloc is odd.
inline size_t hashed_table_len(size_t alloc) {
    return alloc + (alloc & 1);
}

// Probes after the first that a search which does not add may make: the
// probe bound of an odd-sized table, the rest of the table otherwise.
inline size_t map_probe_limit(const gk_map_t *map) {
    return (map->alloc & 1) ? (size_t)map->table[map->alloc].key : map->alloc - 1;
}
inline size_t set_probe_limit(const gk_set_t *set) {
    return (set->alloc & 1) ? (size_t)set->table[set->alloc] : set->alloc - 1;
}

// Distance from home slot `start` to slot `pos`, wrapping.
inline size_t probe_distance(size_t start, size_t pos, size_t alloc) {
    return pos >= start ? pos - start : pos + alloc - start;
}

// Raises the probe bound of an odd-sized table (bound word `bound`) to cover
// a key placed at `pos` from home slot `start`.
inline void note_placed(gk_obj_t &bound, size_t alloc, size_t start, size_t pos) {
    if (alloc & 1) {
        size_t d = probe_distance(start, pos, alloc);
        if (d > (size_t)bound) {
            bound = (gk_obj_t)d;
        }
    }
}
inline void map_note_placed(gk_map_t *map, size_t start, size_t pos) {
    note_placed(map->table[map->alloc].key, map->alloc, start, pos);
}
inline void set_note_placed(gk_set_t *set, size_t start, size_t pos) {
    note_placed(set->table[set->alloc], set->alloc, start, pos);
}

// Two distinct words name different keys when both are small ints or both
// are interned strings; mixed kinds still go through the equality test.
inline bool distinct_words_differ(gk_obj_t a, gk_obj_t b) {
    return (gk_obj_is_small_int(a) && gk_obj_is_small_int(b)) ||
        (gk_obj_is_qstr(a) && gk_obj_is_qstr(b));
}

inline uint16_t &cache_entry(gk_obj_t key) {
    return GK_STATE_VM(map_lookup_cache)[((uintptr_t)key >> 2) % lookup_cache_size];
}

inline bool is_heap_str(gk_obj_t o) {
    return gk_obj_is_exact_type(o, &gk_type_str);
}

// The hash of a heap `str` or `bytes`: the stored one when it was computed
// (every key in a table has been hashed), without a call. The record's hash
// word holds more than the hash above its bits (a str's spare-room size).
inline uint32_t heap_str_hash(gk_obj_t s) {
    size_t hash = gk_obj_cast<const gk_obj_str_t>(s)->hash & QSTR_HASH_MASK;
    return (uint32_t)(hash != 0 ? hash : gk_obj_str_get_hash(s));
}

// The hash of a key whose hashing runs no user code: a small int, an
// interned or heap `str`, a `bytes`. False for every other key.
inline bool plain_key_hash(gk_obj_t key, uint32_t *hash) {
    if (gk_obj_is_qstr(key)) {
        *hash = (uint32_t)qstr_hash(GK_OBJ_QSTR_VALUE(key));
        return true;
    }
    if (gk_obj_is_small_int(key)) {
        *hash = (uint32_t)GK_OBJ_SMALL_INT_VALUE(key);
        return true;
    }
    if (is_heap_str(key) || gk_obj_is_exact_type(key, &gk_type_bytes)) {
        *hash = heap_str_hash(key);
        return true;
    }
    return false;
}

// The hash of a small int, an interned string or a heap `str`, the kind
// being known to be one of these.
inline uint32_t plain_kind_hash(gk_obj_t key, bool small_int) {
    return small_int            ? (uint32_t)GK_OBJ_SMALL_INT_VALUE(key)
        : gk_obj_is_qstr(key) ? (uint32_t)qstr_hash(GK_OBJ_QSTR_VALUE(key))
                              : heap_str_hash(key);
}

// The hash of a key as an unsigned 32-bit number; may call user code and
// may raise TypeError for unhashable keys.
uint32_t key_hash(gk_obj_t key) {
    uint32_t hash;
    if (plain_key_hash(key, &hash)) {
        return hash;
    }
    return gk_obj_hash_uint32(key);
}

// The stored hash of a string (interned or heap `str`).
inline uint32_t str_hash(gk_obj_t s) {
    if (gk_obj_is_qstr(s)) {
        return (uint32_t)qstr_hash(GK_OBJ_QSTR_VALUE(s));
    }
    return heap_str_hash(s);
}

// The text of a string (interned or heap `str`) and its length.
inline const uint8_t *str_text(gk_obj_t s, size_t *len) {
    if (gk_obj_is_qstr(s)) {
        return qstr_data(GK_OBJ_QSTR_VALUE(s), len);
    }
    const gk_obj_str_t *o = gk_obj_cast<const gk_obj_str_t>(s);
    *len = o->len;
    return o->data;
}

// `unknown`: the pair needs the runtime's equality test.
enum class match { no, yes, table_changed, unknown };

// Whether two texts of `len` bytes are equal. Keys are mostly short: up to
// 16 bytes they are compared four at a time in place (unaligned loads, which
// both targets make), longer ones by memcmp.
inline bool same_text(const uint8_t *a, const uint8_t *b, size_t len) {
    if (len > 16) {
        return memcmp(a, b, len) == 0;
    }
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        if (x != y) {
            return false;
        }
    }
    for (; i < len; i++) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// A stored string against a searched string of hash `hash` (distinct words,
// not both interned): different hashes settle it at once.
[[gnu::always_inline]] inline match strs_match(gk_obj_t stored, gk_obj_t key, uint32_t hash) {
    if (str_hash(stored) != hash) {
        return match::no;
    }
    size_t stored_len, key_len;
    const uint8_t *stored_text = str_text(stored, &stored_len);
    const uint8_t *key_text = str_text(key, &key_len);
    return stored_len == key_len && same_text(stored_text, key_text, key_len) ? match::yes : match::no;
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

// A stored key (live, not the searched word) against the searched key of
// hash `hash`; `key_is_str` tells whether the searched key is a string.
// A stored key (live, not the searched word) against the searched key of
// hash `hash`, as far as it is settled without the runtime's equality test:
// two small ints or two interned strings differ, two strings compare by
// hash and text, and a string never equals a small int.
[[gnu::always_inline]] inline match plain_compare(gk_obj_t stored, gk_obj_t key, uint32_t hash, bool key_is_str) {
    if (distinct_words_differ(stored, key)) {
        return match::no;
    }
    if (key_is_str) {
        if (gk_obj_is_str(stored)) {
            return strs_match(stored, key, hash);
        }
        if (gk_obj_is_small_int(stored)) {
            return match::no;
        }
    } else if (gk_obj_is_small_int(key) && gk_obj_is_str(stored)) {
        return match::no;
    }
    return match::unknown;
}

inline match map_compare(gk_map_t *map, gk_obj_t stored, gk_obj_t key, uint32_t hash, bool key_is_str) {
    match m = plain_compare(stored, key, hash, key_is_str);
    return m == match::unknown ? map_keys_match(map, stored, key) : m;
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

// Lengthens an ordered array to `alloc` slots, zeroing the new ones.
void ordered_grow(gk_map_t *map, size_t alloc) {
    if (alloc > SIZE_MAX / sizeof(gk_map_elem_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    map->table = (gk_map_elem_t *)m_realloc(map->table, alloc * sizeof(gk_map_elem_t));
    memset(&map->table[map->alloc], 0, (alloc - map->alloc) * sizeof(gk_map_elem_t));
    map->alloc = alloc;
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
        cache_entry(key) = (uint16_t)(elem - map->table);
        return elem;
    }
    if (kind != GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        ordered_grow(map, map->alloc + 4);
    }
    return map_add_at(map, &map->table[map->used], key);
}

// Grows a hash table to hold `needed` live entries and re-inserts its keys;
// true when grown. Where the heap has no room: raises MemoryError when
// `required`, else leaves the map as it was and returns false.
bool map_grow(gk_map_t *map, size_t needed, bool required = true);

// How a search compares keys: by word alone (every key an interned string),
// without user code (plain_compare; a pair it cannot settle ends the search
// so that the general one takes over), or by every means.
enum class compare_mode { words, plain, general };
// How a search ended: with its answer; with the table changed by user code
// (search again); or with a pair only the general search can compare.
enum class outcome { done, restart, unsettled };

// The key word of a slot: a map slot holds a key and a value, a set slot a
// key alone.
inline gk_obj_t &slot_key(gk_map_elem_t &slot) {
    return slot.key;
}
inline gk_obj_t &slot_key(gk_obj_t &slot) {
    return slot;
}

// Where a walk along a probe path ended.
template <typename Slot>
struct probe_end {
    size_t pos;    // the slot found (match::yes)
    Slot *avail;   // the first tombstone met, or null
    Slot *empty;   // the empty slot that ended the path, or null when every slot allowed was seen
};

// Walks the probe path of `key` through `table` (`alloc` slots) from its home
// slot `start`, at most probes_left + 1 slots. `compare(stored)` settles a
// live key other than the searched word: it may answer that the table
// changed or that it cannot tell, which ends the walk at once (the table is
// not read again). match::no means the key is absent; `end` says where.
template <typename Slot, typename Compare>
[[gnu::always_inline]] inline match walk(Slot *table, size_t alloc, size_t start, size_t probes_left, gk_obj_t key,
    Compare compare, probe_end<Slot> *end) {
    size_t pos = start;
    end->avail = nullptr;
    end->empty = nullptr;
    for (;;) {
        Slot *slot = &table[pos];
        gk_obj_t stored = slot_key(*slot);
        if (stored == GK_OBJ_NULL) {
            end->empty = slot;
            return match::no;
        }
        if (stored == GK_OBJ_SENTINEL) {
            if (end->avail == nullptr) {
                end->avail = slot;
            }
        } else {
            match m = stored == key ? match::yes : compare(stored);
            if (m != match::no) {
                end->pos = pos;
                return m;
            }
        }
        if (probes_left-- == 0) {
            return match::no;  // past the bound, or every slot seen
        }
        // Wrap without a division: this loop is the hot path of every lookup.
        if (++pos == alloc) {
            pos = 0;
        }
    }
}

// The search of a hash table, for every kind. Inlined into its callers, so
// each form sheds the comparisons it never makes.
// `key_is_str` tells whether the key is a string (interned or heap `str`).
[[gnu::always_inline]] inline gk_map_elem_t *hashed_lookup(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind,
    uint32_t hash, bool key_is_str, compare_mode mode, outcome *out) {
    bool adding = kind == GK_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (map->alloc == 0) {
        if (!adding) {
            return nullptr;
        }
        map_grow(map, 1);
    }
    auto compare = [&](gk_obj_t stored) __attribute__((always_inline)) {
        return mode == compare_mode::words ? match::no
            : mode == compare_mode::plain  ? plain_compare(stored, key, hash, key_is_str)
                                           : map_compare(map, stored, key, hash, key_is_str);
    };
    for (;;) {
        size_t alloc = map->alloc;
        size_t start = hash % alloc;
        probe_end<gk_map_elem_t> end;
        match m = walk(map->table, alloc, start, adding ? alloc - 1 : map_probe_limit(map), key, compare, &end);
        if (m == match::table_changed || m == match::unknown) {
            *out = m == match::unknown ? outcome::unsettled : outcome::restart;
            return nullptr;
        }
        if (m == match::yes) {
            gk_map_elem_t *slot = &map->table[end.pos];
            if (kind == GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                map->used--;
                size_t next = end.pos + 1 == alloc ? 0 : end.pos + 1;
                slot->key = map->table[next].key == GK_OBJ_NULL ? GK_OBJ_NULL : GK_OBJ_SENTINEL;
            }
            cache_entry(key) = (uint16_t)end.pos;
            return slot;
        }
        // The key is absent.
        if (!adding) {
            return nullptr;
        }
        size_t needed = size_t(map->used) + 1;
        growth g = growth_for(alloc, needed);
        if (g != growth::none && map_grow(map, needed, g == growth::required)) {
            continue;
        }
        gk_map_elem_t *at = end.avail != nullptr ? end.avail : end.empty;
        map_note_placed(map, start, at - map->table);
        return map_add_at(map, at, key);
    }
}

// The commonest lookup: an interned string in a hashed table of interned
// strings. Probing compares words only, as the general search would.
inline gk_map_elem_t *qstr_hashed_lookup(gk_map_t *map, gk_obj_t key) {
    size_t alloc = map->alloc;
    if (alloc == 0) {
        return nullptr;
    }
    gk_map_elem_t *table = map->table;
    size_t pos = qstr_hash(GK_OBJ_QSTR_VALUE(key)) % alloc;
    size_t probes_left = map_probe_limit(map);
    for (;;) {
        gk_obj_t stored = table[pos].key;
        if (stored == key) {
            cache_entry(key) = (uint16_t)pos;
            return &table[pos];
        }
        if (stored == GK_OBJ_NULL || probes_left-- == 0) {
            return nullptr;
        }
        if (++pos == alloc) {
            pos = 0;
        }
    }
}

// The same in an ordered (or fixed) table of interned strings.
[[gnu::noinline]] gk_map_elem_t *qstr_ordered_lookup(gk_map_t *map, gk_obj_t key) {
    gk_map_elem_t *table = map->table;
    for (size_t i = 0, used = map->used; i < used; i++) {
        if (table[i].key == key) {
            cache_entry(key) = (uint16_t)i;
            return &table[i];
        }
    }
    return nullptr;
}

// Adding an interned string to a hashed table of interned strings (a name
// stored in globals, an attribute in an instance): no comparison runs user
// code, so the search never restarts.
[[gnu::noinline]] gk_map_elem_t *qstr_hashed_add(gk_map_t *map, gk_obj_t key) {
    outcome out = outcome::done;
    return hashed_lookup(map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND, (uint32_t)qstr_hash(GK_OBJ_QSTR_VALUE(key)), true,
        compare_mode::words, &out);
}

// Every lookup but the three above.
[[gnu::noinline]] gk_map_elem_t *general_lookup(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind) {
    GK_ASSERT(!map->is_fixed || kind == GK_MAP_LOOKUP);

    // A heap string, or an instance of a subclass of str, may equal an
    // interned key: such a key is compared by text even among interned keys.
    bool key_is_heap_str = false;
    if (map->all_keys_are_qstrs && !gk_obj_is_qstr(key)) {
        key_is_heap_str = gk_obj_is_obj(key) && gk_obj_type_is_subclass(gk_obj_get_type(key), &gk_type_str);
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
        uint32_t hash = key_hash(key);
        outcome out = outcome::done;
        compare_mode mode =
            map->all_keys_are_qstrs && !key_is_heap_str ? compare_mode::words : compare_mode::general;
        gk_map_elem_t *slot = hashed_lookup(map, key, kind, hash, gk_obj_is_str(key), mode, &out);
        if (out == outcome::done) {
            return slot;
        }
    }
}

// The last heap string key found (in any table) and its slot. A key made
// afresh (by split, slicing, formatting) is found by its text, never its
// word, so the lookup cache cannot answer the second search of
// `d[k] = d.get(k, 0) + 1`; this does. It is only a hint: the slot's key is
// compared with the searched one by text before it is taken, so an entry
// left by another table, a freed string or a changed table merely misses.
struct found_text_t {
    gk_obj_t key;
    size_t pos;
};
found_text_t found_text;

// Any kind of search for a small int or a string (interned or heap `str`)
// in a hash table, whose keys compare without user code as long as the
// stored keys are small ints and strings too; the first pair of another kind
// hands the search to the general one, from the start.
[[gnu::noinline]] gk_map_elem_t *plain_lookup(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind) {
    bool small_int = gk_obj_is_small_int(key);
    bool heap_str = !small_int && !gk_obj_is_qstr(key);  // the third kind of key searched here
    if (map->all_keys_are_qstrs && kind != GK_MAP_LOOKUP_ADD_IF_NOT_FOUND && !heap_str) {
        if (small_int) {
            return nullptr;  // no interned string equals it
        }
        return general_lookup(map, key, kind);  // a removal: compares words alone
    }
    uint32_t hash = plain_kind_hash(key, small_int);
    if (heap_str && key == found_text.key && kind != GK_MAP_LOOKUP_REMOVE_IF_FOUND && found_text.pos < map->alloc) {
        gk_map_elem_t *slot = &map->table[found_text.pos];
        gk_obj_t stored = slot->key;
        if (stored != GK_OBJ_NULL && stored != GK_OBJ_SENTINEL && gk_obj_is_str(stored) &&
            strs_match(stored, key, hash) == match::yes) {
            return slot;
        }
    }
    outcome out = outcome::done;
    // One form per kind, each with the tests of the others left out.
    gk_map_elem_t *slot;
    if (kind == GK_MAP_LOOKUP) {
        slot = hashed_lookup(map, key, GK_MAP_LOOKUP, hash, !small_int, compare_mode::plain, &out);
    } else if (kind == GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        slot = hashed_lookup(map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND, hash, !small_int, compare_mode::plain, &out);
    } else {
        slot = hashed_lookup(map, key, GK_MAP_LOOKUP_REMOVE_IF_FOUND, hash, !small_int, compare_mode::plain, &out);
    }
    if (out != outcome::done) {
        return general_lookup(map, key, kind);
    }
    if (heap_str && slot != nullptr && kind != GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
        found_text = {key, size_t(slot - map->table)};
    }
    return slot;
}

// What growth does differently for maps and sets: a map keeps values and
// the interned-keys flag, a set neither.
inline void reset_key_flags(gk_map_t *map) {
    map->all_keys_are_qstrs = 1;
}
inline void reset_key_flags(gk_set_t *) {}
inline void note_key(gk_map_t *map, gk_obj_t key) {
    if (!gk_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
}
inline void note_key(gk_set_t *, gk_obj_t) {}
inline void insert_by_search(gk_map_t *map, const gk_map_elem_t &old) {
    gk_map_lookup(map, old.key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old.value;
}
inline void insert_by_search(gk_set_t *set, gk_obj_t old) {
    gk_set_lookup(set, old, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// map_grow and set_grow.
template <typename Table>
bool grow(Table *t, size_t needed, bool required) {
    using Slot = std::remove_pointer_t<decltype(t->table)>;
    size_t old_alloc = t->alloc;
    Slot *old_table = t->table;
    size_t new_alloc = grown_alloc(old_alloc, needed, std::is_same_v<Table, gk_set_t>);
    // Allocate first: if the heap is exhausted the table stays as it was.
    Slot *new_table = (Slot *)table_new(hashed_table_len(new_alloc), sizeof(Slot), required);
    if (new_table == nullptr) {
        return false;
    }
    t->alloc = new_alloc;
    t->used = 0;
    reset_key_flags(t);
    t->table = new_table;
    bool direct = true;
    for (size_t i = 0; i < old_alloc; i++) {
        gk_obj_t key = slot_key(old_table[i]);
        if (key == GK_OBJ_NULL || key == GK_OBJ_SENTINEL) {
            continue;
        }
        uint32_t hash;
        if (direct && plain_key_hash(key, &hash)) {
            size_t start = hash % new_alloc;
            size_t pos = start;
            while (slot_key(new_table[pos]) != GK_OBJ_NULL) {
                if (++pos == new_alloc) {
                    pos = 0;
                }
            }
            note_placed(slot_key(new_table[new_alloc]), new_alloc, start, pos);
            new_table[pos] = old_table[i];
            t->used++;
            note_key(t, key);
        } else {
            direct = false;
            insert_by_search(t, old_table[i]);
        }
    }
    m_free(old_table);
    return true;
}

bool map_grow(gk_map_t *map, size_t needed, bool required) {
    return grow(map, needed, required);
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

static inline void map_init(gk_map_t *map, size_t n) {
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
    map->table = (gk_map_elem_t *)table_new(hashed_table_len(n), sizeof(gk_map_elem_t));
}

void gk_map_init(gk_map_t *map, size_t n) {
    if (n != 0) {
        ++gk_map_key_epoch;  // the caller may fill the table directly (a copy)
    }
    map_init(map, n);
}

void gk_map_init_uncounted(gk_map_t *map, size_t n) {
    map_init(map, n);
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
    map_grow(map, size_t(map->used) + 1);
}

void gk_map_reserve(gk_map_t *map, size_t n) {
    if (map->is_fixed) {
        return;
    }
    if (map->is_ordered) {
        if (map->alloc < n) {
            ordered_grow(map, n);
        }
    } else if (fill_limit(map->alloc) < n) {
        map_grow(map, n, false);  // without the room, the keys make their own as they come
    }
}

gk_map_elem_t *gk_map_add_uncounted(gk_map_t *map, gk_obj_t key) {
    // A key already present is most often where the lookup cache says.
    if (gk_map_elem_t *elem = gk_map_cache_probe(map, key)) {
        return elem;
    }
    // An interned string into a hash table of them with room for one more
    // key (the members of an instance, presized for its class): one walk
    // along the probe path comparing words, and the key takes the slot the
    // full search would give it (the first tombstone, else the empty slot
    // that ends the path). The key epoch is left alone, as below.
    if (gk_obj_is_qstr(key) && map->all_keys_are_qstrs && !map->is_ordered &&
        growth_for(map->alloc, size_t(map->used) + 1) == growth::none) {
        size_t alloc = map->alloc;
        gk_map_elem_t *table = map->table;
        size_t start = qstr_hash(GK_OBJ_QSTR_VALUE(key)) % alloc;
        gk_map_elem_t *avail = &table[start];
        if (avail->key == GK_OBJ_NULL) {
            // An empty home slot: the key is absent, and lands at distance
            // 0, within any probe bound.
            map->used++;
            avail->key = key;
            avail->value = GK_OBJ_NULL;
            return avail;
        }
        size_t pos = start;
        avail = nullptr;
        // Below the fill limit some slot holds no live key, so the walk of
        // every slot ends at one.
        for (size_t probes_left = alloc - 1;; --probes_left) {
            gk_obj_t stored = table[pos].key;
            if (stored == key) {
                cache_entry(key) = (uint16_t)pos;
                return &table[pos];
            }
            if (stored == GK_OBJ_NULL) {
                if (avail == nullptr) {
                    avail = &table[pos];
                }
                break;
            }
            if (stored == GK_OBJ_SENTINEL && avail == nullptr) {
                avail = &table[pos];
            }
            if (probes_left == 0) {
                break;
            }
            if (++pos == alloc) {
                pos = 0;
            }
        }
        map_note_placed(map, start, avail - table);
        map->used++;
        avail->key = key;
        avail->value = GK_OBJ_NULL;
        return avail;
    }
    uint64_t before = gk_map_key_epoch;
    gk_map_elem_t *elem = gk_map_lookup(map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // One step exactly is this insertion alone: a growth that re-inserted
    // keys through the full search, and anything run by a collection during
    // it, count as well, and those leave the count advanced.
    if (gk_map_key_epoch == before + 1) {
        gk_map_key_epoch = before;
    }
    return elem;
}

gk_map_elem_t *gk_map_lookup_qstr_in_hashed(gk_map_t *map, gk_obj_t key) {
    return qstr_hashed_lookup(map, key);
}

gk_map_elem_t *gk_map_lookup_search(gk_map_t *map, gk_obj_t key, gk_map_lookup_kind_t kind) {
    // Interned-string keys in a table of them: the forms that compare words
    // alone. (A fixed map is ordered and only ever searched.)
    if (gk_obj_is_qstr(key) && map->all_keys_are_qstrs) {
        if (kind == GK_MAP_LOOKUP) {
            return map->is_ordered ? qstr_ordered_lookup(map, key) : gk_map_lookup_qstr_in_hashed(map, key);
        }
        if (kind == GK_MAP_LOOKUP_ADD_IF_NOT_FOUND && !map->is_ordered) {
            return qstr_hashed_add(map, key);
        }
    }
    if (!map->is_ordered && (gk_obj_is_small_int(key) || gk_obj_is_qstr(key) || is_heap_str(key))) {
        return plain_lookup(map, key, kind);
    }
    return general_lookup(map, key, kind);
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

// Grows a set as map_grow grows a map.
bool set_grow(gk_set_t *set, size_t needed, bool required = true);

// A stored element (live, not the searched word) against the searched key
// of hash `hash`, by every means.
inline match set_compare(gk_set_t *set, gk_obj_t stored, gk_obj_t key, uint32_t hash, bool key_is_str) {
    match m = plain_compare(stored, key, hash, key_is_str);
    if (m != match::unknown) {
        return m;
    }
    set_shape before = {set->table, set->alloc, set->used};
    bool equal = gk_obj_equal(stored, key);
    if (set->table != before.table || set->alloc != before.alloc || set->used != before.used) {
        return match::table_changed;
    }
    return equal ? match::yes : match::no;
}

// The search of a set, as hashed_lookup for maps.
[[gnu::always_inline]] inline gk_obj_t hashed_set_lookup(gk_set_t *set, gk_obj_t key, unsigned kind, uint32_t hash,
    bool key_is_str, compare_mode mode, outcome *out) {
    bool adding = kind & GK_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (set->alloc == 0) {
        if (!adding) {
            return GK_OBJ_NULL;
        }
        set_grow(set, 1);
    }
    // Identity first (in walk): an element is always a member of its own
    // set, even one unequal to itself (NaN).
    auto compare = [&](gk_obj_t stored) __attribute__((always_inline)) {
        return mode == compare_mode::plain ? plain_compare(stored, key, hash, key_is_str)
                                           : set_compare(set, stored, key, hash, key_is_str);
    };
    for (;;) {
        size_t alloc = set->alloc;
        size_t start = hash % alloc;
        probe_end<gk_obj_t> end;
        match m = walk(set->table, alloc, start, adding ? alloc - 1 : set_probe_limit(set), key, compare, &end);
        if (m == match::table_changed || m == match::unknown) {
            *out = m == match::unknown ? outcome::unsettled : outcome::restart;
            return GK_OBJ_NULL;
        }
        if (m == match::yes) {
            gk_obj_t stored = set->table[end.pos];
            if (kind & GK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                set_remove_at(set, end.pos);
            }
            return stored;
        }
        // The key is absent.
        if (!adding) {
            return GK_OBJ_NULL;
        }
        growth g = growth_for(alloc, set->used + 1);
        if (g != growth::none && set_grow(set, set->used + 1, g == growth::required)) {
            continue;
        }
        gk_obj_t *at = end.avail != nullptr ? end.avail : end.empty;
        set_note_placed(set, start, at - set->table);
        set->used++;
        *at = key;
        return key;
    }
}

bool set_grow(gk_set_t *set, size_t needed, bool required) {
    return grow(set, needed, required);
}

} // namespace

void gk_set_init(gk_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = (gk_obj_t *)table_new(hashed_table_len(n), sizeof(gk_obj_t));
}

void gk_set_rehash(gk_set_t *set) {
    set_grow(set, set->used + 1);
}

void gk_set_reserve(gk_set_t *set, size_t n) {
    if (fill_limit(set->alloc) < n) {
        set_grow(set, n, false);
    }
}

namespace {

// Every search of a set, comparing by every means.
[[gnu::noinline]] gk_obj_t general_set_lookup(gk_set_t *set, gk_obj_t key, unsigned kind) {
    if (set->alloc == 0 && !(kind & GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return GK_OBJ_NULL;
    }
    for (;;) {
        uint32_t hash = key_hash(key);
        outcome out = outcome::done;
        gk_obj_t result = hashed_set_lookup(set, key, kind, hash, gk_obj_is_str(key), compare_mode::general, &out);
        if (out == outcome::done) {
            return result;
        }
    }
}

// Finding or adding a small int or a string, as plain_lookup does in maps:
// one form per kind, and the general search from the first element of
// another kind.
[[gnu::noinline]] gk_obj_t plain_set_find(gk_set_t *set, gk_obj_t key) {
    bool small_int = gk_obj_is_small_int(key);
    outcome out = outcome::done;
    gk_obj_t result =
        hashed_set_lookup(set, key, GK_MAP_LOOKUP, plain_kind_hash(key, small_int), !small_int, compare_mode::plain, &out);
    return out == outcome::done ? result : general_set_lookup(set, key, GK_MAP_LOOKUP);
}

[[gnu::noinline]] gk_obj_t plain_set_add(gk_set_t *set, gk_obj_t key) {
    bool small_int = gk_obj_is_small_int(key);
    outcome out = outcome::done;
    gk_obj_t result = hashed_set_lookup(set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND, plain_kind_hash(key, small_int),
        !small_int, compare_mode::plain, &out);
    return out == outcome::done ? result : general_set_lookup(set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

} // namespace

gk_obj_t gk_set_lookup(gk_set_t *set, gk_obj_t key, gk_map_lookup_kind_t kind) {
    if (gk_obj_is_small_int(key) || gk_obj_is_qstr(key) || is_heap_str(key)) {
        if (kind == GK_MAP_LOOKUP) {
            return plain_set_find(set, key);
        }
        if (kind == GK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return plain_set_add(set, key);
        }
    }
    return general_set_lookup(set, key, kind);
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
