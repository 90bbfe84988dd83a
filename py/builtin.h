// The built-in functions and the `builtins` module table.
//
// Each built-in is a constant native function object named
// gk_builtin_<name>_obj; the table gk_module_builtins_globals (declared in
// runtime.h) lists them with the types, constants and exception types, in
// the order the module's globals are listed.
#pragma once

#include "py/obj.h"

GK_DECLARE_CONST_FUN_OBJ_VAR(gk_builtin___build_class___obj);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_builtin___import___obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin___repl_print___obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_abs_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_all_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_any_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_bin_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_callable_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_compile_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_chr_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_builtin_delattr_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_dir_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_builtin_divmod_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_eval_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_exec_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_getattr_obj);
GK_DECLARE_CONST_FUN_OBJ_3(gk_builtin_setattr_obj);
GK_DECLARE_CONST_FUN_OBJ_0(gk_builtin_globals_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_builtin_hasattr_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_hash_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_help_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_hex_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_id_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_input_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_builtin_isinstance_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_builtin_issubclass_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_iter_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_len_obj);
GK_DECLARE_CONST_FUN_OBJ_0(gk_builtin_locals_obj);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_builtin_max_obj);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_builtin_min_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_next_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_oct_obj);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_builtin_open_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_ord_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_pow_obj);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_builtin_print_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_builtin_repr_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_round_obj);
GK_DECLARE_CONST_FUN_OBJ_KW(gk_builtin_sorted_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_sum_obj);

// The iterator types of the module (py/objiterators.cpp).
extern const gk_obj_type_t gk_type_enumerate;
extern const gk_obj_type_t gk_type_filter;
extern const gk_obj_type_t gk_type_map;
extern const gk_obj_type_t gk_type_zip;
extern const gk_obj_type_t gk_type_reversed;

// Polymorphic iterators: native iterators whose step is their own `iternext`
// (called with the iterator); the finaliser variant runs `finaliser` (with
// the iterator) from its __del__ method. Records of other layouts may extend
// these as long as they start with the same fields.
struct gk_obj_polymorph_iter_t {
    gk_obj_base_t base;
    gk_fun_1_t iternext;
};
struct gk_obj_polymorph_iter_with_finaliser_t {
    gk_obj_base_t base;
    gk_fun_1_t iternext;
    gk_fun_1_t finaliser;
};
extern const gk_obj_type_t gk_type_polymorph_iter;
extern const gk_obj_type_t gk_type_polymorph_iter_with_finaliser;
