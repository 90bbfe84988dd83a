// Named tuples (`collections.namedtuple`) and attribute tuples.
//
// A named-tuple type is a type record made at run time: the header with its
// slot indices and 8 slots (the tuple's operator, subscript and iterator
// slots, its own constructor, printer and field lookup, and `tuple` as
// parent), followed by the field count and the interned field names. Its
// instances are laid out exactly as tuples, and share the tuple iterator, so
// every tuple operation accepts them.
//
// An attribute tuple is a tuple whose items are followed by one word pointing
// to an array of field names (qstr words), one per item: a fixed record whose
// items can also be read as attributes (system version records).
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"

struct gk_obj_namedtuple_type_t;

// A named-tuple type with the given fields (its name still the empty qstr).
gk_obj_namedtuple_type_t *gk_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
// The position of a field, or -1.
gk_int_t gk_obj_namedtuple_find_field(const gk_obj_namedtuple_type_t *type, qstr name);
// namedtuple(name, fields): fields is a str (split on whitespace) or a list or
// tuple of strings.
GK_DECLARE_CONST_FUN_OBJ_2(gk_namedtuple_obj);

extern const gk_obj_type_t gk_type_attrtuple;
// A new attribute tuple; `fields` (n qstr words) must outlive it.
gk_obj_t gk_obj_new_attrtuple(const gk_rom_obj_t *fields, size_t n, const gk_obj_t *items);
// Prints "(field=repr, ...)".
void gk_obj_attrtuple_print_helper(const gk_print_t *print, const gk_rom_obj_t *fields, gk_obj_tuple_t *tuple);
