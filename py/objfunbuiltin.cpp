// Native function objects: the five `function` types of native code.
//
// A fixed-argument function takes exactly 0 to 3 positional arguments; a
// variable-argument function carries a signature word (minimum and maximum
// positional count, keyword flag). The call slot checks the counts against the
// signature, then calls the native function; keyword pairs are wrapped in a
// fixed map over the argument array, so nothing is allocated.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/obj.h"

namespace {

gk_obj_t fun_builtin_0_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 0, false));
    return gk_obj_cast<const gk_obj_fun_builtin_fixed_t>(self)->fun._0();
}

gk_obj_t fun_builtin_1_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    return gk_obj_cast<const gk_obj_fun_builtin_fixed_t>(self)->fun._1(args[0]);
}

gk_obj_t fun_builtin_2_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(2, 2, false));
    return gk_obj_cast<const gk_obj_fun_builtin_fixed_t>(self)->fun._2(args[0], args[1]);
}

gk_obj_t fun_builtin_3_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(3, 3, false));
    return gk_obj_cast<const gk_obj_fun_builtin_fixed_t>(self)->fun._3(args[0], args[1], args[2]);
}

gk_obj_t fun_builtin_var_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_fun_builtin_var_t *fun = gk_obj_cast<const gk_obj_fun_builtin_var_t>(self);
    gk_arg_check_num_sig(n_args, n_kw, fun->sig);
    if (fun->sig & 1) {
        gk_map_t kw_args;
        gk_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return fun->fun.kw(n_args, args, &kw_args);
    }
    return fun->fun.var(n_args, args);
}

}  // namespace

constexpr uint16_t FUN_FLAGS = GK_TYPE_FLAG_BINDS_SELF | GK_TYPE_FLAG_BUILTIN_FUN;

GK_DEFINE_CONST_OBJ_TYPE(gk_type_fun_builtin_0, GK_QSTR_function, FUN_FLAGS, call, fun_builtin_0_call);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_fun_builtin_1, GK_QSTR_function, FUN_FLAGS, call, fun_builtin_1_call);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_fun_builtin_2, GK_QSTR_function, FUN_FLAGS, call, fun_builtin_2_call);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_fun_builtin_3, GK_QSTR_function, FUN_FLAGS, call, fun_builtin_3_call);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_fun_builtin_var, GK_QSTR_function, FUN_FLAGS, call, fun_builtin_var_call);
