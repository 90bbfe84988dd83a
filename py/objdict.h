// Dictionaries: `dict`, `collections.OrderedDict` and the views of both.
//
// A dictionary is an object header around a gk_map_t (map.h). An OrderedDict
// has `is_ordered` set in its map and so keeps insertion order; every other
// dictionary is a hash table and iterates in slot order. A dictionary whose
// map is fixed is a constant table in read-only memory (the globals of a
// built-in module, the methods of a built-in type) and refuses every change.
//
// Walking a dictionary (iteration, printing, comparison, update from another
// dictionary) goes slot by slot with a cursor and re-reads the table on each
// step, since the code it runs between steps may change the dictionary.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct gk_obj_dict_t {
    gk_obj_base_t base;
    gk_map_t map;
};

extern const gk_obj_type_t gk_type_ordereddict;
extern const gk_obj_type_t gk_type_dict_view;

// A constant dictionary over a constant table of gk_rom_map_elem_t entries.
#define GK_DEFINE_CONST_DICT(dict_name, table_name) \
    const gk_obj_dict_t dict_name = { \
        .base = {&gk_type_dict}, \
        .map = { \
            .all_keys_are_qstrs = 1, \
            .is_fixed = 1, \
            .is_ordered = 1, \
            .used = GK_ARRAY_SIZE(table_name), \
            .alloc = GK_ARRAY_SIZE(table_name), \
            .table = (gk_map_elem_t *)(gk_rom_map_elem_t *)table_name, \
        }, \
    }

gk_obj_t gk_obj_new_dict(size_t n);
void gk_obj_dict_init(gk_obj_dict_t *dict, size_t n);
// d[key]; raises KeyError with the key.
gk_obj_t gk_obj_dict_get(gk_obj_t self, gk_obj_t key);
// d[key] = value; returns the dictionary.
gk_obj_t gk_obj_dict_store(gk_obj_t self, gk_obj_t key, gk_obj_t value);
// del d[key]; raises KeyError; returns the dictionary.
gk_obj_t gk_obj_dict_delete(gk_obj_t self, gk_obj_t key);
size_t gk_obj_dict_len(gk_obj_t self);
gk_obj_t gk_obj_dict_copy(gk_obj_t self);
inline gk_map_t *gk_obj_dict_get_map(gk_obj_t self) {
    return &gk_obj_cast<gk_obj_dict_t>(self)->map;
}
// True for dictionaries of every kind (types that construct as dict does).
bool gk_obj_is_dict_or_ordereddict(gk_obj_t o);
// The next filled slot at or after *cursor (which is advanced past it), or
// null at the end.
gk_map_elem_t *dict_iter_next(gk_obj_dict_t *dict, size_t *cursor);
