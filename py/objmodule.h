// Module objects, the tables of built-in modules, and the import entry points.
//
// A module is a type header and a pointer to its globals dictionary. Modules
// made at run time (files, packages) own a heap dictionary; built-in modules
// point at a constant table in read-only memory, except the built-in __main__,
// whose globals are the run's main scope and which therefore holds none (read
// a module's globals through gk_obj_module_get_globals). Every loaded
// module is registered in sys.modules under its full dotted name, and is
// registered before its code runs, so a circular import sees it partly
// initialised.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

struct gk_obj_module_t {
    gk_obj_base_t base;
    gk_obj_dict_t *globals;
};

extern const gk_obj_type_t gk_type_module;

// Defines the built-in module gk_module_<name>, whose attributes are the
// constant dictionary `globals`; the module table names it (py/objmodule.cpp).
#define GK_DEFINE_BUILTIN_MODULE(name, globals) \
    extern const gk_obj_module_t gk_module_##name; \
    const gk_obj_module_t gk_module_##name = {{&gk_type_module}, const_cast<gk_obj_dict_t *>(&globals)}

// Built-in modules keyed by name: found before the search of sys.path, and
// (extensible) after it, so a file of the same name takes precedence.
extern const gk_map_t gk_builtin_module_table;
extern const gk_map_t gk_builtin_extensible_module_table;

// The module registered under `module_name`, or a new one registered in
// sys.modules with __name__ set.
gk_obj_t gk_obj_new_module(qstr module_name);
gk_obj_dict_t *gk_obj_module_get_globals(gk_obj_t module);
// The built-in module of that name (its __init__, if any, called each time it
// is returned; not for __main__, whose globals are the program's), or null.
// `usys` is an alias of `sys`.
gk_obj_t gk_module_get_builtin(qstr module_name, bool extensible);
// For modules that keep a few mutable attributes in a value array: `keys` is
// a 0-terminated list of qstrs naming values[0], values[1], ...; a load
// returns the value, a store writes it (dest as for an attr slot).
void gk_module_generic_attr(qstr attr, gk_obj_t *dest, const uint16_t *keys, gk_obj_t *values);

// What a path names for import, answered by the file system layer
// (gk_vfs_import_stat: the board's drive, or host directories on the host).
enum gk_import_stat_t { GK_IMPORT_STAT_NO_EXIST, GK_IMPORT_STAT_DIR, GK_IMPORT_STAT_FILE };

// __import__(name, globals=None, locals=None, fromlist=None, level=0).
gk_obj_t gk_builtin___import___default(size_t n_args, const gk_obj_t *args);

// The sys module, and its attribute delegation (the attributes that live in
// the interpreter state).
extern const gk_obj_module_t gk_module_sys;
void gk_module_sys_attr(gk_obj_t self, qstr attr, gk_obj_t *dest);
