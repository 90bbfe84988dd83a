// Hash maps and sets: the regimes, the removal rules, the size sequence, and
// a seeded random model that checks the exact slot layout (and so the
// iteration order scripts see) against a small reference table written from
// the rules: linear probing from hash mod alloc, first tombstone reused, a
// removed slot left empty when the next slot is empty, growth when a new key
// would pass the fill limit (every slot up to 12 slots, three quarters
// beyond) to the next size that holds it (sets skipping 2, 6 and 10),
// re-insertion in old slot order.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

class MapTest : public CoreTest {};

constexpr size_t sizes[] = {0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223,
    293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907};

size_t next_size(size_t x) {
    for (size_t size : sizes) {
        if (size >= x) {
            return size;
        }
    }
    return (x + x / 2) | 1;
}

size_t fill_limit(size_t alloc) {
    return alloc <= 12 ? alloc : alloc - alloc / 4;
}

size_t grown_size(size_t alloc, size_t needed, bool is_set) {
    size_t n = next_size(alloc + 1);
    while (fill_limit(n) < needed || (is_set && (n == 2 || n == 6 || n == 10))) {
        n = next_size(n + 1);
    }
    return n;
}

// The reference table: key words only (0 empty, 4 tombstone).
struct reference_table {
    std::vector<gk_obj_t> slots;
    size_t used = 0;
    bool is_set = false;

    static uint32_t hash(gk_obj_t key) {
        if (gk_obj_is_qstr(key)) {
            return qstr_hash(GK_OBJ_QSTR_VALUE(key));
        }
        return uint32_t(GK_OBJ_SMALL_INT_VALUE(key));
    }
    void rehash(size_t needed) {
        std::vector<gk_obj_t> old = slots;
        slots.assign(grown_size(old.size(), needed, is_set), GK_OBJ_NULL);
        used = 0;
        for (gk_obj_t key : old) {
            if (key != GK_OBJ_NULL && key != GK_OBJ_SENTINEL) {
                insert(key);
            }
        }
    }
    void insert(gk_obj_t key) {
        if (slots.empty()) {
            rehash(1);
        }
        for (;;) {
            size_t start = hash(key) % slots.size();
            size_t pos = start;
            long avail = -1;
            long empty = -1;
            do {
                if (slots[pos] == GK_OBJ_NULL) {
                    empty = long(pos);
                    break;
                }
                if (slots[pos] == GK_OBJ_SENTINEL) {
                    if (avail < 0) {
                        avail = long(pos);
                    }
                } else if (slots[pos] == key) {
                    return;
                }
                pos = (pos + 1) % slots.size();
            } while (pos != start);
            if (used + 1 > fill_limit(slots.size())) {
                rehash(used + 1);
                continue;
            }
            slots[avail >= 0 ? avail : empty] = key;
            used++;
            return;
        }
    }
    void remove(gk_obj_t key) {
        if (slots.empty()) {
            return;
        }
        size_t start = hash(key) % slots.size();
        size_t pos = start;
        do {
            if (slots[pos] == GK_OBJ_NULL) {
                return;
            }
            if (slots[pos] == key) {
                used--;
                size_t next = (pos + 1) % slots.size();
                slots[pos] = slots[next] == GK_OBJ_NULL ? GK_OBJ_NULL : GK_OBJ_SENTINEL;
                return;
            }
            pos = (pos + 1) % slots.size();
        } while (pos != start);
    }
};

std::vector<gk_obj_t> key_pool() {
    static const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
        "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi", "rho", "sigma", "tau", "upsilon",
        "phi", "chi", "psi", "omega", "append", "pop", "keys", "values", "items", "update"};
    std::vector<gk_obj_t> pool;
    for (const char *name : names) {
        pool.push_back(q(name));
    }
    for (int k = -40; k < 160; k++) {
        pool.push_back(i(k));
    }
    return pool;
}

TEST_F(MapTest, SizeSequenceAndGrowthFromEmpty) {
    const std::pair<size_t, size_t> cases[] = {
        {0, 0}, {1, 2}, {2, 2}, {3, 4}, {13, 17}, {54907, 54907}, {54908, 82363}, {82363, 123545}};
    for (auto [x, expected] : cases) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(x), expected) << x;
    }
    // (size, entries it held when the next key grew it): tables up to 12
    // slots fill completely, larger ones to three quarters. A set starts at 4
    // slots and passes over 6 and 10.
    using growth = std::vector<std::pair<size_t, size_t>>;
    gk_map_t map;
    gk_map_init(&map, 0);
    gk_set_t set;
    gk_set_init(&set, 0);
    growth map_growth, set_growth;
    for (int k = 0; k < 40; k++) {
        size_t map_before = map.alloc, set_before = set.alloc;
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
        gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        if (map.alloc != map_before && map_before != 0) {
            map_growth.push_back({map_before, size_t(k)});
        }
        if (set.alloc != set_before && set_before != 0) {
            set_growth.push_back({set_before, size_t(k)});
        }
    }
    EXPECT_EQ(map_growth, (growth{{2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {17, 13}, {23, 18}, {29, 22},
                              {37, 28}, {47, 36}}));
    EXPECT_EQ(map.alloc, 59u);
    EXPECT_EQ(set_growth, (growth{{4, 4}, {8, 8}, {12, 12}, {17, 13}, {23, 18}, {29, 22}, {37, 28}, {47, 36}}));
    EXPECT_EQ(set.alloc, 59u);
}

// Room made ahead: filling a reserved table never grows it; a table with
// room already, or a fixed one, is left alone.
TEST_F(MapTest, ReserveMakesRoomOnce) {
    for (size_t n : {3u, 12u, 13u, 100u}) {
        gk_map_t map;
        gk_map_init(&map, 0);
        gk_map_lookup(&map, i(-1), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(-1);
        gk_map_reserve(&map, n + 1);
        gk_set_t set;
        gk_set_init(&set, 0);
        gk_set_reserve(&set, n);
        size_t map_alloc = map.alloc, set_alloc = set.alloc;
        for (size_t k = 0; k < n; k++) {
            gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
            gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
        EXPECT_EQ(map.alloc, map_alloc) << n;
        EXPECT_EQ(set.alloc, set_alloc) << n;
        EXPECT_EQ(gk_map_lookup(&map, i(-1), GK_MAP_LOOKUP)->value, i(-1)) << n;
        gk_map_reserve(&map, 2);
        EXPECT_EQ(map.alloc, map_alloc) << n;
    }
    gk_obj_t pairs[2] = {q("x"), i(10)};
    gk_map_t fixed;
    gk_map_init_fixed_table(&fixed, 1, pairs);
    gk_map_reserve(&fixed, 50);
    EXPECT_EQ(fixed.alloc, 1u);
    gk_map_t ordered;
    gk_map_init(&ordered, 0);
    ordered.is_ordered = 1;
    gk_map_reserve(&ordered, 9);
    EXPECT_EQ(ordered.alloc, 9u);
}

// Clustered keys: in a 17-slot table (filled to its limit of 13), every key
// but one has home slot 14, so their run wraps past the end to slot 8 and
// runs into the lone key at slot 9; a miss would scan the whole run. Misses,
// hits past the wrap, lookups after removals (tombstones) and re-use of a
// tombstone must all still answer right, for maps and sets alike.
TEST_F(MapTest, ClusteredKeysAnswerRightThroughMissesAndRemovals) {
    constexpr gk_int_t alloc = 17;
    gk_obj_t dict = gk_obj_new_dict(0);
    gk_map_t &map = *gk_obj_dict_get_map(dict);
    gk_map_reserve(&map, 13);
    gk_set_t set;
    gk_set_init(&set, 0);
    gk_set_reserve(&set, 13);
    std::vector<gk_int_t> present = {9};
    for (gk_int_t k = 0; k < 12; k++) {
        present.push_back(14 + k * alloc);
    }
    for (gk_int_t k : present) {
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
        gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    ASSERT_EQ(map.alloc, size_t(alloc));
    ASSERT_EQ(set.alloc, size_t(alloc));
    ASSERT_EQ(map.used, 13u);
    ASSERT_EQ(map.table[8].key, i(14 + 11 * alloc));
    auto check = [&](const std::vector<gk_int_t> &members, const char *when) {
        for (gk_int_t k = -3; k < alloc * alloc + 3; k++) {
            bool member = std::find(members.begin(), members.end(), k) != members.end();
            gk_map_elem_t *elem = gk_map_lookup(&map, i(k), GK_MAP_LOOKUP);
            ASSERT_EQ(elem != nullptr, member) << when << " key " << k;
            if (member) {
                EXPECT_EQ(elem->value, i(k));
            }
            EXPECT_EQ(gk_set_lookup(&set, i(k), GK_MAP_LOOKUP), member ? i(k) : GK_OBJ_NULL)
                << when << " key " << k;
        }
    };
    check(present, "full");
    // Remove the first keys of the run: their slots turn to tombstones, and
    // the keys placed far from home must still be found.
    for (gk_int_t k : {14 + 0 * alloc, 14 + 1 * alloc, 14 + 2 * alloc}) {
        ASSERT_NE(gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        ASSERT_EQ(gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_REMOVE_IF_FOUND), i(k));
        present.erase(std::find(present.begin(), present.end(), k));
    }
    EXPECT_EQ(map.table[14].key, GK_OBJ_SENTINEL);
    check(present, "after removals");
    // A new key takes the first tombstone; the table does not grow.
    gk_map_lookup(&map, i(40 * alloc + 14), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(40 * alloc + 14);
    gk_set_lookup(&set, i(40 * alloc + 14), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    present.push_back(40 * alloc + 14);
    EXPECT_EQ(map.alloc, size_t(alloc));
    EXPECT_EQ(map.table[14].key, i(40 * alloc + 14));
    check(present, "after re-use");
    // A copy of the dictionary finds every key, the far-placed ones too.
    gk_map_t *copied = gk_obj_dict_get_map(gk_obj_dict_copy(dict));
    memset(GK_STATE_VM(map_lookup_cache), 0, sizeof(GK_STATE_VM(map_lookup_cache)));
    for (gk_int_t k : present) {
        EXPECT_NE(gk_map_lookup(copied, i(k), GK_MAP_LOOKUP), nullptr) << "copy key " << k;
    }
    // Mixed kinds still compare by value.
    EXPECT_NE(gk_map_lookup(&map, gk_obj_new_float(9.0), GK_MAP_LOOKUP), nullptr);
    EXPECT_EQ(gk_map_lookup(&map, gk_obj_new_float(9.5), GK_MAP_LOOKUP), nullptr);
}

// Texts that differ only in their last characters must not line up in one
// run of slots: the probe bound (the farthest any key lies from its home
// slot, kept past the last slot of an odd-sized table) stays short in a
// dict of 2,000 such heap strings, and every key is found by an equal heap
// string and by the interned text.
TEST_F(MapTest, SimilarStringKeysSpreadOverTheTable) {
    // The dict is reached only through its map below, an interior pointer
    // that keeps nothing alive: a word of the frame holds it for the collector.
    volatile gk_obj_t dict = gk_obj_new_dict(0);
    gk_map_t &map = *gk_obj_dict_get_map(dict);
    char text[16];
    for (int k = 0; k < 2000; k++) {
        int len = snprintf(text, sizeof(text), "key%d", k);
        gk_obj_t key = gk_obj_new_str_copy(&gk_type_str, (const uint8_t *)text, len);
        ASSERT_TRUE(gk_obj_is_obj(key));
        gk_map_lookup(&map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
    }
    ASSERT_EQ(map.alloc % 2, 1u);
    EXPECT_LT(size_t(map.table[map.alloc].key), 64u) << "probe bound of " << map.alloc << " slots";
    EXPECT_LE(map.used * 4, map.alloc * 3);
    for (int k = 0; k < 2000; k += 7) {
        int len = snprintf(text, sizeof(text), "key%d", k);
        gk_obj_t probe = gk_obj_new_str_copy(&gk_type_str, (const uint8_t *)text, len);
        gk_map_elem_t *elem = gk_map_lookup(&map, probe, GK_MAP_LOOKUP);
        ASSERT_NE(elem, nullptr) << text;
        EXPECT_EQ(elem->value, i(k));
        EXPECT_EQ(gk_map_lookup(&map, q(text), GK_MAP_LOOKUP), elem) << text;
    }
    gk_obj_t absent = gk_obj_new_str_copy(&gk_type_str, (const uint8_t *)"key2000", 7);
    EXPECT_EQ(gk_map_lookup(&map, absent, GK_MAP_LOOKUP), nullptr);
}

// A key type that counts how often it is hashed.
int hash_calls;
gk_obj_t counted_unary_op(gk_unary_op_t op, gk_obj_t self) {
    if (op != GK_UNARY_OP_HASH) {
        return GK_OBJ_NULL;
    }
    hash_calls++;
    return i(3);
}
GK_DEFINE_CONST_OBJ_TYPE(counted_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, unary_op, counted_unary_op);

TEST_F(MapTest, InternedKeyMapsCompareByIdentityUntilAnotherKeyArrives) {
    gk_map_t map;
    gk_map_init(&map, 0);
    gk_map_lookup(&map, q("name"), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(1);
    EXPECT_EQ(map.all_keys_are_qstrs, 1u);
    // A key that is no string cannot be among interned keys: a miss without hashing.
    gk_obj_t counted = GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, &counted_type));
    hash_calls = 0;
    EXPECT_EQ(gk_map_lookup(&map, counted, GK_MAP_LOOKUP), nullptr);
    EXPECT_EQ(gk_map_lookup(&map, counted, GK_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(hash_calls, 0);
    EXPECT_EQ(gk_map_lookup(&map, i(1), GK_MAP_LOOKUP), nullptr);
    // A heap string equal to an interned key finds it.
    gk_obj_t heap_name = gk_obj_new_str_copy(&gk_type_str, (const uint8_t *)"name", 4);
    ASSERT_TRUE(gk_obj_is_obj(heap_name));
    gk_map_elem_t *found = gk_map_lookup(&map, heap_name, GK_MAP_LOOKUP);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, i(1));
    gk_map_lookup(&map, i(1), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(2);
    EXPECT_EQ(map.all_keys_are_qstrs, 0u);
    EXPECT_EQ(map.used, 2u);
    // True and 1 are one key; the key first stored stays.
    gk_map_elem_t *elem = gk_map_lookup(&map, gk_const_true, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = i(3);
    EXPECT_EQ(elem->key, i(1));
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(gk_map_lookup(&map, i(1), GK_MAP_LOOKUP)->value, i(3));
}

TEST_F(MapTest, RemovalLeavesEmptySlotOrTombstoneAndTombstonesAreReused) {
    // Small ints hash to themselves: in 4 slots, 0 and 4 collide at slot 0.
    gk_map_t map;
    gk_map_init(&map, 4);
    for (gk_int_t k : {0, 4, 2}) {
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
    }
    ASSERT_EQ(map.table[0].key, i(0));
    ASSERT_EQ(map.table[1].key, i(4));
    ASSERT_EQ(map.table[2].key, i(2));
    // Slot 3 is empty, so removing 2 leaves an empty slot...
    gk_map_elem_t *removed = gk_map_lookup(&map, i(2), GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(removed->value, i(2));
    EXPECT_EQ(map.table[2].key, GK_OBJ_NULL);
    // ...while removing 0, with 4 after it, leaves a tombstone that keeps 4 findable.
    gk_map_lookup(&map, i(0), GK_MAP_LOOKUP_REMOVE_IF_FOUND)->value = GK_OBJ_NULL;
    EXPECT_EQ(map.table[0].key, GK_OBJ_SENTINEL);
    EXPECT_EQ(gk_map_lookup(&map, i(4), GK_MAP_LOOKUP)->value, i(4));
    // A new key probing from slot 0 takes the first tombstone on its path.
    gk_map_lookup(&map, i(8), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(map.table[0].key, i(8));
    EXPECT_EQ(map.used, 2u);
}

TEST_F(MapTest, FullTableWithTombstoneAcceptsKeyWithoutGrowing) {
    gk_map_t map;
    gk_map_init(&map, 4);
    for (gk_int_t k : {0, 1, 2, 3}) {
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    gk_map_lookup(&map, i(1), GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(map.table[1].key, GK_OBJ_SENTINEL);
    // 7 probes 3, 0, 1 (tombstone), 2 and comes back to 3: it takes slot 1.
    gk_map_lookup(&map, i(7), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(map.alloc, 4u);
    EXPECT_EQ(map.table[1].key, i(7));
    // With every slot live the next key grows the table.
    gk_map_lookup(&map, i(9), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(map.alloc, 6u);
    EXPECT_EQ(map.used, 5u);
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrderAndParksTheRemovedPair) {
    gk_map_t map;
    gk_map_init(&map, 0);
    map.is_ordered = 1;
    const char *names[] = {"d", "a", "c", "b"};
    for (gk_int_t k = 0; k < 4; k++) {
        gk_map_lookup(&map, q(names[k]), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
    }
    EXPECT_EQ(map.alloc, 4u);
    gk_map_lookup(&map, q("e"), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(4);
    EXPECT_EQ(map.alloc, 8u);
    gk_map_elem_t *removed = gk_map_lookup(&map, q("a"), GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(removed, &map.table[4]);
    EXPECT_EQ(removed->key, GK_OBJ_NULL);
    EXPECT_EQ(removed->value, i(1));
    std::vector<std::string> order;
    for (size_t pos = 0; pos < map.alloc; pos++) {
        if (gk_map_slot_is_filled(&map, pos)) {
            order.push_back(qstr_str(GK_OBJ_QSTR_VALUE(map.table[pos].key)));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "b", "e"}));
}

TEST_F(MapTest, FixedTableAnswersLookupsOnly) {
    gk_obj_t pairs[4] = {q("x"), i(10), q("y"), i(20)};
    gk_map_t map;
    gk_map_init_fixed_table(&map, 2, pairs);
    EXPECT_EQ(gk_map_lookup(&map, q("y"), GK_MAP_LOOKUP)->value, i(20));
    EXPECT_EQ(gk_map_lookup(&map, q("z"), GK_MAP_LOOKUP), nullptr);
    gk_map_clear(&map);
    EXPECT_EQ(map.is_fixed, 0u);
    EXPECT_EQ(pairs[3], i(20)); // the array was not the map's to free
}

TEST_F(MapTest, StaleCacheEntriesOnlyMiss) {
    gk_map_t first, second;
    gk_map_init(&first, 0);
    gk_map_init(&second, 0);
    gk_obj_t key = q("shared");
    for (gk_int_t k = 0; k < 12; k++) {
        gk_map_lookup(&first, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
    }
    gk_map_lookup(&first, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(100);
    gk_map_lookup(&second, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(200);
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(gk_map_lookup(&first, key, GK_MAP_LOOKUP)->value, i(100));
        EXPECT_EQ(gk_map_lookup(&second, key, GK_MAP_LOOKUP)->value, i(200));
    }
    gk_map_lookup(&second, key, GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(gk_map_lookup(&second, key, GK_MAP_LOOKUP), nullptr);
}

TEST_F(MapTest, RandomOperationsMatchTheReferenceLayout) {
    std::vector<gk_obj_t> pool = key_pool();
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        gk_map_t map;
        gk_map_init(&map, 0);
        reference_table reference;
        std::map<gk_obj_t, gk_int_t> values;
        for (int step = 0; step < 2500; step++) {
            gk_obj_t key = pool[rng() % pool.size()];
            unsigned action = rng() % 8;
            if (action < 4) {
                gk_int_t value = gk_int_t(rng() % 1000);
                gk_map_lookup(&map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(value);
                reference.insert(key);
                values[key] = value;
            } else if (action < 6) {
                gk_map_elem_t *elem = gk_map_lookup(&map, key, GK_MAP_LOOKUP_REMOVE_IF_FOUND);
                ASSERT_EQ(elem != nullptr, values.count(key) == 1) << "seed " << seed << " step " << step;
                if (elem != nullptr) {
                    EXPECT_EQ(elem->value, i(values[key]));
                    elem->value = GK_OBJ_NULL;
                }
                reference.remove(key);
                values.erase(key);
            } else {
                gk_map_elem_t *elem = gk_map_lookup(&map, key, GK_MAP_LOOKUP);
                ASSERT_EQ(elem != nullptr, values.count(key) == 1) << "seed " << seed << " step " << step;
                if (elem != nullptr) {
                    EXPECT_EQ(elem->value, i(values[key]));
                }
            }
            ASSERT_EQ(map.used, values.size());
            ASSERT_EQ(map.alloc, reference.slots.size()) << "seed " << seed << " step " << step;
            for (size_t pos = 0; pos < map.alloc; pos++) {
                ASSERT_EQ(map.table[pos].key, reference.slots[pos])
                    << "seed " << seed << " step " << step << " slot " << pos;
            }
        }
    }
}

TEST_F(MapTest, SetsFollowTheSameLayoutAndToggle) {
    std::vector<gk_obj_t> pool = key_pool();
    std::mt19937 rng(7);
    gk_set_t set;
    gk_set_init(&set, 0);
    reference_table reference;
    reference.is_set = true;
    std::map<gk_obj_t, bool> members;
    for (int step = 0; step < 2500; step++) {
        gk_obj_t key = pool[rng() % pool.size()];
        unsigned action = rng() % 10;
        if (action < 4) {
            EXPECT_EQ(gk_set_lookup(&set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND), key);
            reference.insert(key);
            members[key] = true;
        } else if (action < 6) {
            gk_obj_t found = gk_set_lookup(&set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
            EXPECT_EQ(found, key);
            if (members.count(key)) {
                reference.remove(key);
                members.erase(key);
            } else {
                reference.insert(key);
                members[key] = true;
            }
        } else if (action < 8) {
            gk_obj_t found = gk_set_lookup(&set, key, GK_MAP_LOOKUP_REMOVE_IF_FOUND);
            EXPECT_EQ(found != GK_OBJ_NULL, members.count(key) == 1);
            reference.remove(key);
            members.erase(key);
        } else if (action == 8 && !members.empty()) {
            // remove_first takes the lowest live slot.
            gk_obj_t expected = GK_OBJ_NULL;
            for (gk_obj_t slot_key : reference.slots) {
                if (slot_key != GK_OBJ_NULL && slot_key != GK_OBJ_SENTINEL) {
                    expected = slot_key;
                    break;
                }
            }
            EXPECT_EQ(gk_set_remove_first(&set), expected);
            reference.remove(expected);
            members.erase(expected);
        } else {
            EXPECT_EQ(gk_set_lookup(&set, key, GK_MAP_LOOKUP) != GK_OBJ_NULL, members.count(key) == 1);
        }
        ASSERT_EQ(set.used, members.size());
        ASSERT_EQ(set.alloc, reference.slots.size()) << "step " << step;
        for (size_t pos = 0; pos < set.alloc; pos++) {
            ASSERT_EQ(set.table[pos], reference.slots[pos]) << "step " << step << " slot " << pos;
        }
    }
    gk_set_clear(&set);
    EXPECT_EQ(gk_set_remove_first(&set), GK_OBJ_NULL);
}

// A key type whose equality test changes the map being searched, as a user
// __eq__ may: the first comparison clears the map and refills it with other
// keys, which replaces (and frees) the table under the search. All meddlers
// are equal to each other.
struct meddler_t {
    gk_obj_base_t base;
};
gk_map_t *meddled_map;
int meddle_count;

gk_obj_t meddler_unary_op(gk_unary_op_t op, gk_obj_t self) {
    return op == GK_UNARY_OP_HASH ? i(5) : GK_OBJ_NULL;
}

gk_obj_t meddler_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    if (op != GK_BINARY_OP_EQUAL) {
        return GK_OBJ_NULL;
    }
    if (meddle_count++ == 0) {
        gk_map_clear(meddled_map);
        for (gk_int_t k = 100; k < 120; k++) {
            gk_map_lookup(meddled_map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
        }
    }
    return gk_const_true;
}

GK_DEFINE_CONST_OBJ_TYPE(meddler_type, GK_QSTR_object, GK_TYPE_FLAG_NONE,
    unary_op, meddler_unary_op,
    binary_op, meddler_binary_op);

gk_obj_t new_meddler() {
    return GK_OBJ_FROM_PTR(gk_obj_malloc(meddler_t, &meddler_type));
}

TEST_F(MapTest, EqualityThatReplacesTheTableRestartsTheSearch) {
    for (bool ordered : {false, true}) {
        meddle_count = 0;
        gk_map_t map;
        gk_map_init(&map, 0);
        map.is_ordered = ordered;
        meddled_map = &map;
        gk_obj_t first = new_meddler();
        gk_obj_t second = new_meddler();
        gk_map_lookup(&map, first, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(1);
        ASSERT_EQ(meddle_count, 0);
        // Comparing `second` with `first` replaces the table and answers
        // "equal": the slot found in the old table is gone, so the key must
        // land in the new table, once, with every refilled key intact.
        gk_map_elem_t *added = gk_map_lookup(&map, second, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        added->value = i(2);
        EXPECT_EQ(meddle_count, 1);
        EXPECT_EQ(map.used, 21u);
        size_t filled = 0;
        for (size_t pos = 0; pos < map.alloc; pos++) {
            filled += gk_map_slot_is_filled(&map, pos);
        }
        EXPECT_EQ(filled, 21u);
        EXPECT_EQ(gk_map_lookup(&map, second, GK_MAP_LOOKUP)->value, i(2));
        EXPECT_EQ(gk_map_lookup(&map, first, GK_MAP_LOOKUP)->key, second);
        for (gk_int_t k = 100; k < 120; k++) {
            ASSERT_NE(gk_map_lookup(&map, i(k), GK_MAP_LOOKUP), nullptr) << k;
        }
    }
}

// A key whose hash (user code, as a __hash__ may be) adds twenty other keys
// to the very table that is growing, at the moment the growth re-inserts it:
// the keys after it go through the full search, nothing is lost or doubled,
// and the count matches the filled slots.
gk_map_t *grown_map;
gk_set_t *grown_set;
int hash_count;

gk_obj_t growth_meddler_unary_op(gk_unary_op_t op, gk_obj_t self) {
    if (op != GK_UNARY_OP_HASH) {
        return GK_OBJ_NULL;
    }
    if (hash_count++ == 1) {  // the first hash adds the key; the second is the growth's
        for (gk_int_t k = 1000; k < 1020; k++) {
            if (grown_map != nullptr) {
                gk_map_lookup(grown_map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
            } else {
                gk_set_lookup(grown_set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            }
        }
    }
    return i(0);
}
GK_DEFINE_CONST_OBJ_TYPE(growth_meddler_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, unary_op, growth_meddler_unary_op);

TEST_F(MapTest, HashThatAddsKeysDuringGrowthLeavesTheTableWhole) {
    for (bool is_set : {false, true}) {
        gk_map_t map;
        gk_map_init(&map, 0);
        gk_set_t set;
        gk_set_init(&set, 0);
        grown_map = is_set ? nullptr : &map;
        grown_set = is_set ? &set : nullptr;
        hash_count = 0;
        gk_obj_t meddler = GK_OBJ_FROM_PTR(gk_obj_malloc(gk_obj_base_t, &growth_meddler_type));
        // The meddler takes slot 0, so the growth re-inserts it first.
        std::vector<gk_obj_t> keys = {meddler, i(1), i(2), i(3), i(4)};
        for (gk_obj_t key : keys) {
            if (is_set) {
                gk_set_lookup(&set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                gk_map_lookup(&map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = key;
            }
        }
        ASSERT_GE(hash_count, 2) << is_set;
        for (gk_int_t k = 1000; k < 1020; k++) {
            keys.push_back(i(k));
        }
        size_t alloc = is_set ? set.alloc : map.alloc;
        size_t filled = 0;
        for (size_t pos = 0; pos < alloc; pos++) {
            filled += is_set ? gk_set_slot_is_filled(&set, pos) : gk_map_slot_is_filled(&map, pos);
        }
        EXPECT_EQ(is_set ? set.used : size_t(map.used), keys.size()) << is_set;
        EXPECT_EQ(filled, keys.size()) << is_set;
        for (gk_obj_t key : keys) {
            if (is_set) {
                EXPECT_EQ(gk_set_lookup(&set, key, GK_MAP_LOOKUP), key);
            } else {
                gk_map_elem_t *elem = gk_map_lookup(&map, key, GK_MAP_LOOKUP);
                ASSERT_NE(elem, nullptr);
                EXPECT_EQ(elem->value, key);
            }
        }
    }
}

// Takes every free block of the heap; the blocks stay alive through `held`
// (volatile, so the stores are not optimised away).
size_t exhaust_heap(void *volatile *held, size_t capacity) {
    size_t n = 0;
    // Down to 64 bytes: what is left then holds no table of 17 slots.
    for (size_t size = 4096; size >= 64; size /= 4) {
        while (n < capacity) {
            void *block = m_malloc_maybe(size);
            if (block == nullptr) {
                break;
            }
            held[n++] = block;
        }
    }
    return n;
}

TEST_F(MapTest, GrowthThatFindsNoMemoryLeavesTheTableIntact) {
    gk_map_t map;
    gk_map_init(&map, 0);
    gk_set_t set;
    gk_set_init(&set, 0);
    for (gk_int_t k = 0; k < 12; k++) {
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
        gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    ASSERT_EQ(map.alloc, 12u);
    ASSERT_EQ(set.alloc, 12u);
    void *volatile held[2048];
    size_t n_held = exhaust_heap(held, 2048);
    ASSERT_LT(n_held, 2048u);
    EXPECT_EQ(raise_text([&] { gk_map_lookup(&map, i(12), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND); }).substr(0, 11),
        "MemoryError");
    EXPECT_EQ(raise_text([&] { gk_set_lookup(&set, i(12), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND); }).substr(0, 11),
        "MemoryError");
    EXPECT_EQ(map.alloc, 12u);
    EXPECT_EQ(map.used, 12u);
    EXPECT_EQ(set.alloc, 12u);
    EXPECT_EQ(set.used, 12u);
    for (gk_int_t k = 0; k < 12; k++) {
        EXPECT_EQ(gk_map_lookup(&map, i(k), GK_MAP_LOOKUP)->value, i(k));
        EXPECT_EQ(gk_set_lookup(&set, i(k), GK_MAP_LOOKUP), i(k));
    }
}

// Past three quarters a table should grow, but with no room for the larger
// table it goes on filling its own free slots, as it would with no fill
// limit at all; only a table with no free slot left raises.
TEST_F(MapTest, GrowthPastTheLimitWithoutMemoryFillsTheFreeSlots) {
    gk_map_t map;
    gk_map_init(&map, 0);
    gk_map_reserve(&map, 13);
    gk_set_t set;
    gk_set_init(&set, 0);
    gk_set_reserve(&set, 13);
    ASSERT_EQ(map.alloc, 17u);
    ASSERT_EQ(set.alloc, 17u);
    for (gk_int_t k = 0; k < 13; k++) {
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
        gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    void *volatile held[2048];
    size_t n_held = exhaust_heap(held, 2048);
    ASSERT_LT(n_held, 2048u);
    for (gk_int_t k = 13; k < 17; k++) {
        gk_map_lookup(&map, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(k);
        gk_set_lookup(&set, i(k), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    EXPECT_EQ(map.alloc, 17u);
    EXPECT_EQ(set.alloc, 17u);
    EXPECT_EQ(raise_text([&] { gk_map_lookup(&map, i(17), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND); }).substr(0, 11),
        "MemoryError");
    EXPECT_EQ(raise_text([&] { gk_set_lookup(&set, i(17), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND); }).substr(0, 11),
        "MemoryError");
    EXPECT_EQ(map.used, 17u);
    EXPECT_EQ(set.used, 17u);
    for (gk_int_t k = 0; k < 17; k++) {
        EXPECT_EQ(gk_map_lookup(&map, i(k), GK_MAP_LOOKUP)->value, i(k));
        EXPECT_EQ(gk_set_lookup(&set, i(k), GK_MAP_LOOKUP), i(k));
    }
    // With the heap back, the next key grows the table.
    for (size_t k = 0; k < n_held; k++) {
        m_free(held[k]);
    }
    gk_map_lookup(&map, i(17), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(17);
    EXPECT_GT(map.alloc, 17u);
}

TEST_F(MapTest, UnhashableKeyRaisesBeforeTouchingTheTable) {
    gk_map_t map;
    gk_map_init(&map, 0);
    gk_map_lookup(&map, i(1), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = i(1);
    gk_obj_t unhashable = gk_obj_new_list(0, nullptr);
    EXPECT_EQ(raise_text([&] { gk_map_lookup(&map, unhashable, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND); }),
        "TypeError: unsupported type for __hash__: 'list'");
    EXPECT_EQ(map.used, 1u);
}

} // namespace
