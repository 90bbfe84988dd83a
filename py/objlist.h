// The `list` type: a growable array of objects.
//
// A list record holds `alloc` (slots allocated), `len` (slots in use) and
// `items`, a separate heap array. Invariant: slots len..alloc-1 hold
// GK_OBJ_NULL, so the collector keeps nothing alive through them. Appends
// double the array; pops halve it once it is less than half full.
//
// Native loops over a list that call user code (comparisons, key functions,
// printing) re-read `len` and `items` after every call, because the call may
// have resized or replaced the array. Sorting works on the array detached from
// the list, so a key function that changes the list cannot disturb the sort.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct gk_obj_list_t {
    gk_obj_base_t base;
    size_t alloc;
    size_t len;
    gk_obj_t *items;
};

// The list's iterator, which fits an iteration buffer; the bytecode loop
// steps it inline.
struct gk_obj_list_it_t {
    gk_obj_base_t base;
    gk_obj_list_t *list;
    size_t cur;
};
extern const gk_obj_type_t gk_type_list_it;

// A new list of n items copied from `items`, or of n empty (GK_OBJ_NULL)
// slots for the caller to fill when items is null.
gk_obj_t gk_obj_new_list(size_t n, const gk_obj_t *items);
gk_obj_t gk_obj_list_append(gk_obj_t self, gk_obj_t item);
void gk_obj_list_get(gk_obj_t self, size_t *len, gk_obj_t **items);
// Shrinks the length (clearing the slots given up); never grows.
void gk_obj_list_set_len(gk_obj_t self, size_t len);
void gk_obj_list_store(gk_obj_t self, gk_obj_t index, gk_obj_t value);
// list.sort(self, *, key=None, reverse=False); args[0] is the list.
gk_obj_t gk_obj_list_sort(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs);
gk_obj_t gk_obj_list_remove(gk_obj_t self, gk_obj_t value);
gk_obj_t gk_obj_list_clear(gk_obj_t self);
gk_obj_t gk_obj_list_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args);
// Appends every item of an iterable (or of a list, in one copy).
gk_obj_t gk_obj_list_extend(gk_obj_t self, gk_obj_t iterable);
gk_obj_t gk_obj_list_pop(gk_obj_t self, gk_obj_t index);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_obj_list_sort_obj);
