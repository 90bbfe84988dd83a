// Callable objects of compiled code: bytecode functions, closures, cells and
// bound methods, and the binding of call arguments into an activation record.
//
// A bytecode function (gk_obj_fun_bc_t, codestate.h) is its module context,
// its children and its function block, followed by its positional defaults
// and, when it has keyword-only defaults, the dictionary of them. Everything
// the call needs about parameters is read from the function block's prelude
// (signature, size bytes, code info with the parameter names, cell list).
//
// Binding puts positional parameter i in state[n_state - 1 - i] and
// keyword-only parameter j in state[n_state - 1 - n_pos_args - j]; the slot
// below the parameters holds the extra-positional tuple (when the function
// has one), the slot below that the extra-keyword dictionary.
//
// A closure is a function plus the cells it closed over; calling it passes
// the cells as leading positional arguments (gk_call_function_prefixed).
#pragma once

#include <cstddef>

#include "py/codestate.h"
#include "py/obj.h"

extern const gk_obj_type_t gk_type_fun_bc;
extern const gk_obj_type_t gk_type_closure;
extern const gk_obj_type_t gk_type_cell;
extern const gk_obj_type_t gk_type_bound_meth;

struct gk_obj_closure_t {
    gk_obj_base_t base;
    gk_obj_t fun;
    size_t n_closed;
    gk_obj_t closed[];
};

struct gk_obj_bound_meth_t {
    gk_obj_base_t base;
    gk_obj_t meth;
    gk_obj_t self;
};

struct gk_obj_cell_t {
    gk_obj_base_t base;
    gk_obj_t obj; // null while empty
};

// A function of `type` (gk_type_fun_bc, or a generator wrapper type) for the
// function block `bytecode`. def_args is null or (positional-defaults tuple
// or null, keyword-defaults dict or null).
gk_obj_t gk_obj_new_fun_bc_of_type(const gk_obj_type_t *type, const gk_obj_t *def_args, const uint8_t *bytecode,
                                   const gk_module_context_t *context, gk_raw_code_t *const *child_table);
inline gk_obj_t gk_obj_new_fun_bc(const gk_obj_t *def_args, const uint8_t *bytecode,
                                  const gk_module_context_t *context, gk_raw_code_t *const *child_table) {
    return gk_obj_new_fun_bc_of_type(&gk_type_fun_bc, def_args, bytecode, context, child_table);
}
// The name of a bytecode function (or closure, or generator function), read
// from its code info.
qstr gk_obj_fun_get_name(gk_obj_t fun);
// The attribute slot of bytecode functions (load only): __name__, __globals__.
void gk_obj_fun_bc_attr(gk_obj_t self, qstr attr, gk_obj_t *dest);

gk_obj_t gk_obj_new_closure(gk_obj_t fun, size_t n_closed, const gk_obj_t *closed);
gk_obj_t gk_obj_new_cell(gk_obj_t obj);
inline gk_obj_t gk_obj_cell_get(gk_obj_t cell) {
    return gk_obj_cast<gk_obj_cell_t>(cell)->obj;
}
inline void gk_obj_cell_set(gk_obj_t cell, gk_obj_t obj) {
    gk_obj_cast<gk_obj_cell_t>(cell)->obj = obj;
}

gk_obj_t gk_obj_new_bound_meth(gk_obj_t meth, gk_obj_t self);

// Calls fun with the n_prefix values of `prefix` ahead of its n_args
// positional arguments (keyword pairs follow them in args, as for
// gk_call_function_n_kw): the cells of a closure, the self of a method. A
// bytecode function binds both arrays straight into its record; any other
// callable gets one joined array.
gk_obj_t gk_call_function_prefixed(gk_obj_t fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args, size_t n_kw,
                                   const gk_obj_t *args);

// Words of the activation record a call of `fun_bc` needs (header, state
// slots, exception stack).
size_t gk_code_state_words_of(const gk_obj_fun_bc_t *fun_bc);
// Binds a call's arguments (n_args positional values, then n_kw (name,
// value) pairs) into `code_state`, whose fun_bc is set and which has room
// for the function's state; leaves ip at the first opcode. Raises TypeError
// for every call the signature does not accept.
void gk_setup_code_state(gk_code_state_t *code_state, size_t n_args, size_t n_kw, const gk_obj_t *args);
