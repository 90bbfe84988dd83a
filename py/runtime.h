// Generic runtime operations: what the interpreter and native code use to act
// on objects without knowing their types.
//
// Every operation here reaches a type's behaviour through the slots of its
// descriptor and reports failure by raising; the _maybe forms report absence
// with a null result instead. Operators take the small-integer fast paths
// first, then the type slots with the fallback order in-place -> plain ->
// reflected. Iteration follows the three iteration regimes of a type (its
// iter slot is a get-iterator function, a next function, or a record of both).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/codestate.h"
#include "py/map.h"
#include "py/parse.h"
#include "py/obj.h"
#include "py/qstr.h"

// Interpreter state of one run: built by gk_init (after the heap and Python
// stack exist), released by gk_deinit.
void gk_init();
void gk_deinit();

// Special-method names of the operators (the empty qstr where there is none).
extern const uint16_t gk_unary_op_method_name[];
extern const uint16_t gk_binary_op_method_name[];

// Operators.
gk_obj_t gk_unary_op(gk_unary_op_t op, gk_obj_t arg);
gk_obj_t gk_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);

// hash(o) as an unsigned 32-bit number (the map and set probe start); raises
// TypeError for unhashable objects.
uint32_t gk_obj_hash_uint32(gk_obj_t o);

// Calls. `args` holds n_args positional values, then n_kw (qstr name, value)
// pairs. A type without a call slot raises TypeError.
gk_obj_t gk_call_function_n_kw(gk_obj_t fun, size_t n_args, size_t n_kw, const gk_obj_t *args);
gk_obj_t gk_call_function_0(gk_obj_t fun);
gk_obj_t gk_call_function_1(gk_obj_t fun, gk_obj_t arg);
gk_obj_t gk_call_function_2(gk_obj_t fun, gk_obj_t arg1, gk_obj_t arg2);
// Calls fun(arg) in a protected region: an exception is printed with its
// traceback to the console and the result is then null.
gk_obj_t gk_call_function_1_protected(gk_obj_t fun, gk_obj_t arg);
// args[0] is the function, args[1] self or null, the arguments follow.
gk_obj_t gk_call_method_n_kw(size_t n_args, size_t n_kw, const gk_obj_t *args);

// A call with `*` and `**` operands. args[0] is the function, then self when
// have_self, then n positional values (n = counts & 0xff), k keyword pairs
// (k = (counts >> 8) & 0xff) and last a small int whose bit i marks positional
// value i as a `*` operand; a keyword pair with a null name is a `**`
// operand. The spread arguments are gathered on the pystack.
gk_obj_t gk_call_method_n_kw_var(bool have_self, size_t counts, const gk_obj_t *args);

// Attributes. dest[0] = value, or dest[0] = function and dest[1] = self for a
// method; both null when nothing was found.
void gk_load_method_maybe(gk_obj_t obj, qstr attr, gk_obj_t *dest);
void gk_load_method(gk_obj_t obj, qstr attr, gk_obj_t *dest);
// Stores (or, with a null value, deletes) an attribute through the type's
// attr slot; raises AttributeError when the type does not take it.
void gk_store_attr(gk_obj_t obj, qstr attr, gk_obj_t value);
// gk_load_method_maybe in a protected region: an AttributeError (any
// exception with catch_all) leaves dest null; others propagate.
void gk_load_method_protected(gk_obj_t obj, qstr attr, gk_obj_t *dest, bool catch_all);
// Converts a member found in `type`'s dictionary for an access through `self`
// (null for a lookup on the class itself).
void gk_convert_member_lookup(gk_obj_t self, const gk_obj_type_t *type, gk_obj_t member, gk_obj_t *dest);

// Iteration. gk_getiter returns an iterator (built in iter_buf when one is
// given and the type allows it); gk_iternext returns the next item or
// GK_OBJ_STOP_ITERATION, gk_iternext_allow_raise lets a StopIteration raised
// by a __next__ method escape.
gk_obj_t gk_getiter(gk_obj_t o, gk_obj_iter_buf_t *iter_buf);
gk_obj_t gk_iternext(gk_obj_t iter);
gk_obj_t gk_iternext_allow_raise(gk_obj_t iter);

// Unpacking: `items` receives the n values in reverse order (last item first).
void gk_unpack_sequence(gk_obj_t seq, size_t n, gk_obj_t *items);
// a, *b, c = seq: counts packs the names before the starred one (low byte)
// and after it (next byte). `items` receives the after-names in reverse, a
// new list for the starred name, then the before-names in reverse.
void gk_unpack_ex(gk_obj_t seq, size_t counts, gk_obj_t *items);

// Names in the current scopes. Loads raise NameError "name '%q' isn't
// defined"; deleting an absent name raises KeyError.
gk_obj_t gk_load_name(qstr q);
gk_obj_t gk_load_global(qstr q);
// The entry of q in the built-in module's table (not the override
// dictionary), or null.
const gk_map_elem_t *gk_builtin_elem(qstr q);
void gk_store_name(qstr q, gk_obj_t value);
void gk_store_global(qstr q, gk_obj_t value);
void gk_delete_name(qstr q);
void gk_delete_global(qstr q);
// __build_class__ (the override dictionary first).
gk_obj_t gk_load_build_class();

// The attribute value; a method found with its self becomes a bound method.
gk_obj_t gk_load_attr(gk_obj_t obj, qstr attr);
// super().attr for a method call: slots[0] the super type, slots[1] the
// class, slots[2] the instance; replaced by the method and self in slots[0..1].
void gk_load_super_method(qstr attr, gk_obj_t *slots);

// Import hooks: IMPORT_NAME, IMPORT_FROM and IMPORT_STAR.
gk_obj_t gk_import_name(qstr name, gk_obj_t from_list, gk_obj_t level);
gk_obj_t gk_import_from(gk_obj_t module, qstr name);
void gk_import_all(gk_obj_t module);

// One step of `yield from`: exactly one of send_value and throw_value is
// non-null. The yielded, returned or raised value is left in *ret_val.
gk_vm_return_kind_t gk_resume(gk_obj_t self, gk_obj_t send_value, gk_obj_t throw_value, gk_obj_t *ret_val);

// Parses and compiles the lexer's source (the single-input kind compiles for
// the interactive prompt) with `globals` and `locals` as the current scopes
// (either may be null: the current one stays), restored afterwards, also
// when an exception passes. With globals given the module function is called
// and its result returned, else the function itself is.
struct gk_lexer_t;
gk_obj_t gk_parse_compile_execute(gk_lexer_t *lex, gk_parse_input_kind_t input_kind, gk_obj_dict_t *globals,
                                  gk_obj_dict_t *locals);

// A bound method (defined with the function objects).
gk_obj_t gk_obj_new_bound_meth(gk_obj_t meth, gk_obj_t self);

// The built-in module's globals (py/modbuiltins.cpp).
extern gk_obj_dict_t gk_module_builtins_globals;
